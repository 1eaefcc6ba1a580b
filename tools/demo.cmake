# The build's demo release in <build>/demo-release/: the runtime and tools
# packs (their programs signed by this tree's demo team), a manifest naming
# them and signed with this tree's demo manifest key, and the demo game
# packages a demo install is made from. It works as a file-URL feed
# (VH_LAUNCHER_FEED=file://<build>/demo-release/manifest.json) and when served
# by the loopback release host, since the packs lie beside the manifest.

set(VH_DEMO_RELEASE_VERSION "${PROJECT_VERSION}" CACHE STRING "Version text of the demo release and its packs")
set(VH_DEMO_RELEASE_BUILD "1" CACHE STRING "Integer build of the demo release")
# On Linux the system version test reads the kernel release.
set(VH_DEMO_MACOS_MIN "3.0" CACHE STRING "Minimum system version the demo manifest names")

set(VH_DEMO_RELEASE_DIR "${PROJECT_BINARY_DIR}/demo-release")
set(demo_runtime "${VH_DEMO_RELEASE_DIR}/runtime-${VH_DEMO_RELEASE_VERSION}.tar.gz")
set(demo_tools "${VH_DEMO_RELEASE_DIR}/tools-${VH_DEMO_RELEASE_VERSION}.tar.gz")
set(demo_manifest "${VH_DEMO_RELEASE_DIR}/manifest.json")
set(demo_notes "${PROJECT_BINARY_DIR}/generated/demo-notes.md")
file(WRITE "${demo_notes}.in"
  "## Demo release\n\n"
  "This release was built with the launcher from its own sources. Its packs\n"
  "are signed by the demo team of this build tree.\n\n"
  "- The runtime pack carries the install engine and the game host.\n"
  "- The tools pack carries the engine's interpreter.\n")
configure_file("${demo_notes}.in" "${demo_notes}" COPYONLY)

file(GLOB demo_engine_sources CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/engine/*.py")

add_custom_command(
  OUTPUT "${demo_runtime}" "${demo_tools}" "${demo_manifest}" "${demo_manifest}.sig"
  COMMAND ${CMAKE_COMMAND} -E make_directory "${VH_DEMO_RELEASE_DIR}"
  COMMAND $<TARGET_FILE:vhctl> pack runtime --version "${VH_DEMO_RELEASE_VERSION}"
          --build "${VH_DEMO_RELEASE_BUILD}" --engine "${PROJECT_SOURCE_DIR}/engine"
          --team "${VH_DEMO_TEAM_ID}" --key "${VH_DEMO_TEAM_SECRET}" --out "${demo_runtime}"
  COMMAND $<TARGET_FILE:vhctl> pack tools --version "${VH_DEMO_RELEASE_VERSION}"
          --team "${VH_DEMO_TEAM_ID}" --key "${VH_DEMO_TEAM_SECRET}" --out "${demo_tools}"
  COMMAND $<TARGET_FILE:vhctl> manifest --version "${VH_DEMO_RELEASE_VERSION}"
          --build "${VH_DEMO_RELEASE_BUILD}"
          --runtime "${demo_runtime}" --runtime-version "${VH_DEMO_RELEASE_VERSION}"
          --tools "${demo_tools}" --tools-version "${VH_DEMO_RELEASE_VERSION}"
          --macos-min "${VH_DEMO_MACOS_MIN}" --team-id "${VH_DEMO_TEAM_ID}"
          --product Varnhold --notes "${demo_notes}" --out "${demo_manifest}"
  COMMAND $<TARGET_FILE:vhctl> sign-manifest "${demo_manifest}" --key "${VH_DEMO_MANIFEST_SECRET}"
  DEPENDS vhctl ${demo_engine_sources} "${demo_notes}"
  COMMENT "Building the demo release in ${VH_DEMO_RELEASE_DIR}"
  VERBATIM)

set(demo_game "${VH_DEMO_RELEASE_DIR}/game/prod.keys")
add_custom_command(
  OUTPUT "${demo_game}"
  COMMAND $<TARGET_FILE:vhctl> fixture demo "${VH_DEMO_RELEASE_DIR}/game"
  DEPENDS vhctl
  COMMENT "Writing the demo game packages"
  VERBATIM)

add_custom_target(demo_release ALL DEPENDS "${demo_manifest}.sig" "${demo_game}")
