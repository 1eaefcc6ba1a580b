# Release notes: Markdown to blocks, styled text, and `vhctl notes`.
vh_gtest(notes_tests notes
  notes/release_notes_test.cpp
  notes/styled_text_test.cpp
  ../support/gtest_main.cpp)
add_dependencies(notes_tests vhctl)
