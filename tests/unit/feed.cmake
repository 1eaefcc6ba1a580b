# Release manifest and release feed: decoding, signatures, trust, the feed
# client against the loopback HTTPS release host, and the vhctl commands.
vh_gtest(feed_tests feed
  feed/manifest_test.cpp
  feed/trust_test.cpp
  feed/feed_host_test.cpp
  feed/vhctl_keys_feed_test.cpp
  feed/vhctl_diagnosis_test.cpp
  feed/release_host_test.cpp
  feed/feed_support.cpp
  ../support/gtest_main.cpp)
add_dependencies(feed_tests vhctl)
