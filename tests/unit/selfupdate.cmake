# Launcher self-update: replacing rules, checks, the swap, and the whole road
# from a release host to the running app's place.
vh_gtest(selfupdate_tests selfupdate
  selfupdate/bundle_test.cpp
  selfupdate/check_test.cpp
  selfupdate/replace_test.cpp
  selfupdate/install_test.cpp
  selfupdate/prepare_test.cpp
  selfupdate/launcher_fixture.cpp
  ../support/gtest_main.cpp)
# The tests publish with vhctl and look at the bundle this build lays out.
add_dependencies(selfupdate_tests vhctl launcher_bundle)
target_compile_definitions(selfupdate_tests PRIVATE VH_BUNDLE_DIR="${VH_BUNDLE_DIR}")
