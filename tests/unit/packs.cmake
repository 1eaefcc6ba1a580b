# Runtime and tools packs: digests and file lists, code signatures, unpacking,
# and Packs::ensure against the loopback HTTPS release host, including a child
# process killed in the middle of its work.
vh_gtest(packs_tests packs
  packs/file_list_test.cpp
  packs/code_signature_test.cpp
  packs/ensure_test.cpp
  packs/unpack_test.cpp
  packs/shared_root_test.cpp
  packs/vhctl_packs_test.cpp
  packs/download_test.cpp
  packs/download_writer_test.cpp
  packs/demo_release_test.cpp
  packs/pack_fixture.cpp
  ../support/gtest_main.cpp)
add_dependencies(packs_tests vhctl packs_ensure_child)
target_compile_definitions(packs_tests PRIVATE VH_PACKS_CHILD="$<TARGET_FILE:packs_ensure_child>")
if(TARGET demo_release)
  add_dependencies(packs_tests demo_release)
endif()

# The child process the crash tests kill.
add_executable(packs_ensure_child packs/ensure_child.cpp)
target_link_libraries(packs_ensure_child PRIVATE vh_test_support)
vh_warnings(packs_ensure_child)
vh_gtest(packs_crash_tests packs packs/crash_test.cpp packs/pack_fixture.cpp ../support/gtest_main.cpp)
target_compile_definitions(packs_crash_tests PRIVATE VH_PACKS_CHILD="$<TARGET_FILE:packs_ensure_child>")
add_dependencies(packs_crash_tests packs_ensure_child)
