# The constants of one build. Every address, key and digest the launcher relies
# on is a cache variable here and reaches the code only through the generated
# header <vh/build_settings.h>. A release build passes its own values with -D;
# a build that names no keys gets a demo key pair made for this build tree
# (see cmake/DemoKeys.cmake), so the demo release and the tests can be signed.

set(VH_RELEASE_HOST_BASE "https://github.com/" CACHE STRING
    "Base address of the release host; ends in a slash")
set(VH_RELEASE_REPO "varnhold-project/varnhold" CACHE STRING
    "Release repository as owner/name")
set(VH_RELEASES_PAGE "" CACHE STRING
    "Address of the releases page shown to users (empty: host base + repo + /releases)")
set(VH_MANIFEST_PUBLIC_KEY "" CACHE STRING
    "Base64 Ed25519 public key that signs release manifests (empty: this tree's demo key)")
set(VH_TRUSTED_TEAM_KEYS "" CACHE STRING
    "Trusted code-signing teams as TEAMID=BASE64KEY;... (empty: this tree's demo team)")
set(VH_LAUNCHER_BUNDLE_ID "org.varnhold.launcher" CACHE STRING
    "Bundle identifier of the launcher")
set(VH_GAME_BUNDLE_ID "org.varnhold.game" CACHE STRING
    "Default bundle identifier of the built game app")
set(VH_URL_SCHEME "varnhold-launcher" CACHE STRING
    "URL scheme the launcher answers to")
set(VH_EXPECTED_MAIN_SHA256 "" CACHE STRING
    "Lower-case hex SHA-256 of the extracted game program ExeFS/main (empty: the demo release's)")
set(VH_LAUNCHER_BUILD "1" CACHE STRING "Integer build number of the launcher")
set(VH_LAUNCHER_VERSION "${PROJECT_VERSION}" CACHE STRING "Version text of the launcher")

include(${CMAKE_CURRENT_LIST_DIR}/DemoKeys.cmake)

if(VH_MANIFEST_PUBLIC_KEY STREQUAL "")
  set(VH_EFFECTIVE_MANIFEST_PUBLIC_KEY "${VH_DEMO_MANIFEST_PUBLIC_KEY}")
else()
  set(VH_EFFECTIVE_MANIFEST_PUBLIC_KEY "${VH_MANIFEST_PUBLIC_KEY}")
endif()
if(VH_TRUSTED_TEAM_KEYS STREQUAL "")
  set(VH_EFFECTIVE_TRUSTED_TEAM_KEYS "${VH_DEMO_TEAM_ID}=${VH_DEMO_TEAM_PUBLIC_KEY}")
else()
  set(VH_EFFECTIVE_TRUSTED_TEAM_KEYS "${VH_TRUSTED_TEAM_KEYS}")
endif()
# A build that names no keys of the project trusts only keys made in its own
# tree: whatever such a build accepts, this tree made.
if(VH_MANIFEST_PUBLIC_KEY STREQUAL "" AND VH_TRUSTED_TEAM_KEYS STREQUAL "")
  set(VH_USES_DEMO_KEYS true)
else()
  set(VH_USES_DEMO_KEYS false)
endif()
if(VH_RELEASES_PAGE STREQUAL "")
  set(VH_EFFECTIVE_RELEASES_PAGE "${VH_RELEASE_HOST_BASE}${VH_RELEASE_REPO}/releases")
else()
  set(VH_EFFECTIVE_RELEASES_PAGE "${VH_RELEASES_PAGE}")
endif()
if(NOT VH_RELEASE_HOST_BASE MATCHES "/$")
  message(FATAL_ERROR "VH_RELEASE_HOST_BASE must end in a slash")
endif()
if(VH_EXPECTED_MAIN_SHA256 STREQUAL "")
  file(SHA256 "${PROJECT_SOURCE_DIR}/tools/fixtures/demo-game/ExeFS/main" VH_EFFECTIVE_EXPECTED_MAIN_SHA256)
else()
  set(VH_EFFECTIVE_EXPECTED_MAIN_SHA256 "${VH_EXPECTED_MAIN_SHA256}")
endif()

# Team keys become a C++ initializer list of {team, key} pairs.
set(VH_TEAM_KEYS_INIT "")
foreach(pair IN LISTS VH_EFFECTIVE_TRUSTED_TEAM_KEYS)
  if(NOT pair MATCHES "^([A-Z0-9]+)=(.+)$")
    message(FATAL_ERROR "VH_TRUSTED_TEAM_KEYS: '${pair}' is not TEAMID=BASE64KEY")
  endif()
  set(team "${CMAKE_MATCH_1}")
  set(key "${CMAKE_MATCH_2}")
  string(APPEND VH_TEAM_KEYS_INIT "    {u\"${team}\"_s, u\"${key}\"_s},\n")
endforeach()

configure_file(${PROJECT_SOURCE_DIR}/core/build_settings.h.in
               ${PROJECT_BINARY_DIR}/generated/vh/build_settings.h @ONLY)
