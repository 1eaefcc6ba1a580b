# Install engine: command line, process and event stream (real child
# processes), and the demo install engine run from fixture packages.
vh_gtest(engine_tests engine
  engine/line_splitter_test.cpp
  engine/engine_event_test.cpp
  engine/engine_arguments_test.cpp
  engine/engine_run_test.cpp
  engine/engine_terminate_test.cpp
  engine/demo_engine_test.cpp
  engine/package_writer_test.cpp
  engine/engine_test_support.cpp
  ../support/gtest_main.cpp)
target_link_libraries(engine_tests PRIVATE VhFixtures)
