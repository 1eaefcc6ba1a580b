# The launcher as an app bundle: <build>/bundle/Varnhold Launcher.app with
# Contents/Info.plist and Contents/MacOS/VarnholdLauncher. The running launcher
# finds its Info.plist (identifier, build) from its executable's location, so
# only a copy started from this bundle knows its own build; a run straight
# from the build tree is a development build. The bundle is laid out afresh on
# every relink, so no stale file survives into it (a signed bundle may hold
# nothing its signature leaves out).

set(VH_BUNDLE_NAME "Varnhold Launcher.app")
set(VH_BUNDLE_EXECUTABLE "VarnholdLauncher")
set(VH_BUNDLE_DIR "${PROJECT_BINARY_DIR}/bundle/${VH_BUNDLE_NAME}")
set(VH_BUNDLE_DIR "${VH_BUNDLE_DIR}" CACHE INTERNAL "The launcher bundle in the build tree")

option(VH_SIGN_BUNDLE "Sign the launcher bundle with a team key, as a release build does" OFF)
set(VH_BUNDLE_SIGNING_TEAM "" CACHE STRING
    "Team identifier that signs the bundle (empty: this tree's demo team)")
set(VH_BUNDLE_SIGNING_SECRET "" CACHE FILEPATH
    "File with the Base64 secret key of that team (empty: this tree's demo team secret)")

set(vh_plist "${CMAKE_CURRENT_BINARY_DIR}/Info.plist")
file(CONFIGURE OUTPUT "${vh_plist}" @ONLY CONTENT [[<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
  <key>CFBundleIdentifier</key><string>@VH_LAUNCHER_BUNDLE_ID@</string>
  <key>CFBundleName</key><string>Varnhold Launcher</string>
  <key>CFBundleExecutable</key><string>@VH_BUNDLE_EXECUTABLE@</string>
  <key>CFBundlePackageType</key><string>APPL</string>
  <key>CFBundleVersion</key><string>@VH_LAUNCHER_BUILD@</string>
  <key>CFBundleShortVersionString</key><string>@VH_LAUNCHER_VERSION@</string>
  <key>CFBundleURLTypes</key>
  <array>
    <dict>
      <key>CFBundleURLName</key><string>@VH_LAUNCHER_BUNDLE_ID@</string>
      <key>CFBundleURLSchemes</key><array><string>@VH_URL_SCHEME@</string></array>
    </dict>
  </array>
</dict>
</plist>
]])

set(vh_bundle_commands
  COMMAND ${CMAKE_COMMAND} -E rm -rf "${VH_BUNDLE_DIR}"
  COMMAND ${CMAKE_COMMAND} -E make_directory "${VH_BUNDLE_DIR}/Contents/MacOS"
  COMMAND ${CMAKE_COMMAND} -E copy "${vh_plist}" "${VH_BUNDLE_DIR}/Contents/Info.plist"
  COMMAND ${CMAKE_COMMAND} -E copy "$<TARGET_FILE:VarnholdLauncher>"
          "${VH_BUNDLE_DIR}/Contents/MacOS/${VH_BUNDLE_EXECUTABLE}")
set(vh_bundle_depends VarnholdLauncher "${vh_plist}")

if(VH_SIGN_BUNDLE)
  set(vh_team "${VH_BUNDLE_SIGNING_TEAM}")
  set(vh_secret "${VH_BUNDLE_SIGNING_SECRET}")
  if(vh_team STREQUAL "")
    set(vh_team "${VH_DEMO_TEAM_ID}")
  endif()
  if(vh_secret STREQUAL "")
    set(vh_secret "${VH_DEMO_TEAM_SECRET}")
  endif()
  list(APPEND vh_bundle_commands
    COMMAND vhctl codesign --team "${vh_team}" --key "${vh_secret}"
            --identifier "${VH_LAUNCHER_BUNDLE_ID}" "${VH_BUNDLE_DIR}")
  list(APPEND vh_bundle_depends vhctl)
endif()

set(vh_bundle_stamp "${CMAKE_CURRENT_BINARY_DIR}/launcher_bundle.stamp")
add_custom_command(OUTPUT "${vh_bundle_stamp}"
  ${vh_bundle_commands}
  COMMAND ${CMAKE_COMMAND} -E touch "${vh_bundle_stamp}"
  DEPENDS ${vh_bundle_depends}
  COMMENT "Laying out ${VH_BUNDLE_NAME}"
  VERBATIM)
add_custom_target(launcher_bundle ALL DEPENDS "${vh_bundle_stamp}")
