# Runtime and tools packs: digests and file lists, code signatures, unpacking,
# and Packs::ensure against the loopback HTTPS release host, including a child
# process killed in the middle of its work.
vh_gtest(packs_tests packs
  packs/file_list_test.cpp
  packs/code_signature_test.cpp
  packs/ensure_test.cpp
  packs/download_test.cpp
  packs/pack_fixture.cpp
  ../support/gtest_main.cpp)
