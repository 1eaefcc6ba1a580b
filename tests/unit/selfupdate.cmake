# Launcher self-update: replacing rules, checks, the swap, and the whole road
# from a release host to the running app's place.
vh_gtest(selfupdate_tests selfupdate
  selfupdate/check_test.cpp
  selfupdate/replace_test.cpp
  selfupdate/install_test.cpp
  selfupdate/prepare_test.cpp
  selfupdate/launcher_fixture.cpp
  ../support/gtest_main.cpp)
add_dependencies(selfupdate_tests vhctl)
