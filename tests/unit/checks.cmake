# Game file checks: packages, key files, extracted folders, and `vhctl check`.
vh_gtest(checks_tests checks
  checks/package_check_test.cpp
  checks/key_file_check_test.cpp
  checks/folder_check_test.cpp
  checks/vhctl_check_test.cpp
  checks/special_file_test.cpp
  ../support/gtest_main.cpp)
target_link_libraries(checks_tests PRIVATE VhFixtures)
add_dependencies(checks_tests vhctl)
