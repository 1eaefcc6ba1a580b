# The build's demo release in <build>/demo-release/: the runtime and tools
# packs (their programs signed by this tree's demo team), a manifest naming
# them and signed with this tree's demo manifest key, and the demo game
# packages a demo install is made from. It works as a file-URL feed
# (VH_LAUNCHER_FEED=file://<build>/demo-release/manifest.json) and when served
# by the loopback release host, since the packs lie beside the manifest.
#
# The runtime pack's game host is the demo game (tools/demo_game), so an app
# the demo engine builds opens a real window.
#
# The target demo_update_release (not part of the default build) writes a
# second release in <build>/demo-release-update/: the next patch version, the
# next game build, and a launcher one build newer than this tree's, signed by
# the demo team, so a game update and the launcher's own update can be tried.

set(VH_DEMO_RELEASE_VERSION "${PROJECT_VERSION}" CACHE STRING "Version text of the demo release and its packs")
set(VH_DEMO_RELEASE_BUILD "1" CACHE STRING "Integer build of the demo release")
# On Linux the system version test reads the kernel release.
set(VH_DEMO_MACOS_MIN "3.0" CACHE STRING "Minimum system version the demo manifest names")

file(GLOB demo_engine_sources CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/engine/*.py")

# vh_demo_release(DIR VERSION BUILD NOTES_FILE OUT_STAMP [LAUNCHER ZIP LV LB]):
# packs, manifest and signature of one release in DIR; OUT_STAMP receives the
# signature file, the last output.
function(vh_demo_release dir version build notes out_stamp)
  cmake_parse_arguments(PARSE_ARGV 5 arg "" "" "LAUNCHER")
  set(runtime "${dir}/runtime-${version}.tar.gz")
  set(tools "${dir}/tools-${version}.tar.gz")
  set(manifest "${dir}/manifest.json")
  set(launcher_arguments "")
  set(launcher_depends "")
  if(arg_LAUNCHER)
    list(GET arg_LAUNCHER 0 zip)
    list(GET arg_LAUNCHER 1 launcher_version)
    list(GET arg_LAUNCHER 2 launcher_build)
    set(launcher_arguments --launcher "${zip}" --launcher-version "${launcher_version}"
        --launcher-build "${launcher_build}")
    set(launcher_depends "${zip}")
  endif()
  add_custom_command(
    OUTPUT "${runtime}" "${tools}" "${manifest}" "${manifest}.sig"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${dir}"
    COMMAND $<TARGET_FILE:vhctl> pack runtime --version "${version}" --build "${build}"
            --engine "${PROJECT_SOURCE_DIR}/engine" --host $<TARGET_FILE:VarnholdDemoGame>
            --team "${VH_DEMO_TEAM_ID}" --key "${VH_DEMO_TEAM_SECRET}" --out "${runtime}"
    COMMAND $<TARGET_FILE:vhctl> pack tools --version "${version}"
            --team "${VH_DEMO_TEAM_ID}" --key "${VH_DEMO_TEAM_SECRET}" --out "${tools}"
    COMMAND $<TARGET_FILE:vhctl> manifest --version "${version}" --build "${build}"
            --runtime "${runtime}" --runtime-version "${version}"
            --tools "${tools}" --tools-version "${version}"
            --macos-min "${VH_DEMO_MACOS_MIN}" --team-id "${VH_DEMO_TEAM_ID}"
            --product Varnhold --notes "${notes}" ${launcher_arguments} --out "${manifest}"
    COMMAND $<TARGET_FILE:vhctl> sign-manifest "${manifest}" --key "${VH_DEMO_MANIFEST_SECRET}"
    DEPENDS vhctl VarnholdDemoGame ${demo_engine_sources} "${notes}" ${launcher_depends}
    COMMENT "Building the demo release ${version} (build ${build}) in ${dir}"
    VERBATIM)
  set(${out_stamp} "${manifest}.sig" PARENT_SCOPE)
endfunction()

set(VH_DEMO_RELEASE_DIR "${PROJECT_BINARY_DIR}/demo-release")
set(demo_notes "${PROJECT_BINARY_DIR}/generated/demo-notes.md")
file(WRITE "${demo_notes}.in"
  "## Demo release\n\n"
  "This release was built with the launcher from its own sources. Its packs\n"
  "are signed by the demo team of this build tree.\n\n"
  "- The runtime pack carries the install engine and the game host.\n"
  "- The tools pack carries the engine's interpreter.\n")
configure_file("${demo_notes}.in" "${demo_notes}" COPYONLY)
vh_demo_release("${VH_DEMO_RELEASE_DIR}" "${VH_DEMO_RELEASE_VERSION}" "${VH_DEMO_RELEASE_BUILD}"
  "${demo_notes}" demo_signature)

set(demo_game "${VH_DEMO_RELEASE_DIR}/game/prod.keys")
add_custom_command(
  OUTPUT "${demo_game}"
  COMMAND $<TARGET_FILE:vhctl> fixture demo "${VH_DEMO_RELEASE_DIR}/game"
  DEPENDS vhctl
  COMMENT "Writing the demo game packages"
  VERBATIM)

add_custom_target(demo_release ALL DEPENDS "${demo_signature}" "${demo_game}")

# --- The second release --------------------------------------------------
set(VH_DEMO_UPDATE_DIR "${PROJECT_BINARY_DIR}/demo-release-update")
string(REGEX MATCH "^([0-9]+)\\.([0-9]+)\\.([0-9]+)$" demo_version_parts "${VH_DEMO_RELEASE_VERSION}")
if(demo_version_parts)
  math(EXPR demo_next_patch "${CMAKE_MATCH_3} + 1")
  set(demo_update_version "${CMAKE_MATCH_1}.${CMAKE_MATCH_2}.${demo_next_patch}")
else()
  set(demo_update_version "${VH_DEMO_RELEASE_VERSION}.1")
endif()
math(EXPR demo_update_build "${VH_DEMO_RELEASE_BUILD} + 1")
math(EXPR demo_launcher_build "${VH_LAUNCHER_BUILD} + 1")

set(demo_update_notes "${PROJECT_BINARY_DIR}/generated/demo-update-notes.md")
file(WRITE "${demo_update_notes}.in"
  "## Demo update\n\n"
  "The second demo release: a newer game build made from the same game files,\n"
  "and a newer launcher.\n\n"
  "- Install it to see an update; go back to return to the first build.\n"
  "- The launcher offers to update itself to build ${demo_launcher_build}.\n")
configure_file("${demo_update_notes}.in" "${demo_update_notes}" COPYONLY)

# The newer launcher: this tree's bundle with the build and version of its
# Info.plist raised, every other key as the bundle has it.
get_filename_component(demo_bundle_name "${VH_BUNDLE_DIR}" NAME)
set(demo_launcher_stage "${VH_DEMO_UPDATE_DIR}/stage")
set(demo_launcher_app "${demo_launcher_stage}/${demo_bundle_name}")
set(demo_launcher_plist "${PROJECT_BINARY_DIR}/generated/demo-update-Info.plist")
set(demo_launcher_zip "${VH_DEMO_UPDATE_DIR}/VarnholdLauncher-${demo_update_version}.zip")
set(demo_bundle_plist "${PROJECT_BINARY_DIR}/VarnholdLauncher/Info.plist")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${demo_bundle_plist}")
file(READ "${demo_bundle_plist}" demo_plist_text)
string(REGEX REPLACE "(<key>CFBundleVersion</key>[ \t\n]*<string>)[^<]*" "\\1${demo_launcher_build}"
  demo_plist_text "${demo_plist_text}")
string(REGEX REPLACE "(<key>CFBundleShortVersionString</key>[ \t\n]*<string>)[^<]*"
  "\\1${demo_update_version}" demo_plist_text "${demo_plist_text}")
file(CONFIGURE OUTPUT "${demo_launcher_plist}" CONTENT "${demo_plist_text}")
add_custom_command(
  OUTPUT "${demo_launcher_zip}"
  COMMAND ${CMAKE_COMMAND} -E rm -rf "${demo_launcher_stage}"
  COMMAND ${CMAKE_COMMAND} -E copy_directory "${VH_BUNDLE_DIR}" "${demo_launcher_app}"
  COMMAND ${CMAKE_COMMAND} -E copy "${demo_launcher_plist}" "${demo_launcher_app}/Contents/Info.plist"
  COMMAND $<TARGET_FILE:vhctl> codesign --team "${VH_DEMO_TEAM_ID}" --key "${VH_DEMO_TEAM_SECRET}"
          --identifier "${VH_LAUNCHER_BUNDLE_ID}" "${demo_launcher_app}"
  COMMAND $<TARGET_FILE:vhctl> launcher-archive "${demo_launcher_app}" "${demo_launcher_zip}"
  COMMAND ${CMAKE_COMMAND} -E rm -rf "${demo_launcher_stage}"
  DEPENDS vhctl launcher_bundle "${demo_launcher_plist}"
  COMMENT "Packing the demo update's launcher, build ${demo_launcher_build}"
  VERBATIM)
vh_demo_release("${VH_DEMO_UPDATE_DIR}" "${demo_update_version}" "${demo_update_build}"
  "${demo_update_notes}" demo_update_signature
  LAUNCHER "${demo_launcher_zip}" "${demo_update_version}" "${demo_launcher_build}")
add_custom_target(demo_update_release DEPENDS "${demo_update_signature}")
