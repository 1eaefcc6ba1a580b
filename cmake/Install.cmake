# Installing on a desktop: cmake --install <build> --prefix <prefix> lays out
#   lib/varnhold/Varnhold Launcher.app         the bundle, byte for byte as built
#                                              (a signed bundle stays valid)
#   bin/varnhold-launcher                      a relative link to its program
#   share/applications/<bundle id>.desktop     the desktop entry, which also
#                                              handles the launcher's URL scheme
#   bin/vhctl                                  the publisher and diagnosis tool
#   share/icons/hicolor/scalable/apps/<bundle id>.svg   the icon, when there is one,
#   share/icons/hicolor/<N>x<N>/apps/<bundle id>.png    and the same drawn at 48 to 512
#                                              pixels, for desktops that show no SVG
#   share/metainfo/<bundle id>.metainfo.xml    what software centres show
#   share/man/man1/{varnhold-launcher,vhctl}.1 the manual pages
#   share/bash-completion/completions/vhctl    completion of vhctl's commands
# The desktop entry has the file name that registering the bundle writes in
# the user's own data folder, so a copy the user's launcher registers after
# updating itself takes the place of the installed one. DESTDIR is honoured;
# the entry names the final location, never the staging one.

set(VH_LAUNCHER_ICON "${PROJECT_SOURCE_DIR}/VarnholdLauncher/resources/brand.svg" CACHE FILEPATH
    "Scalable icon of the launcher to install (skipped when the file does not exist)")

get_filename_component(vh_install_bundle_name "${VH_BUNDLE_DIR}" NAME)
set(vh_install_bundle_dest "lib/varnhold")
set(VH_ICON_SIDES 48 64 128 256 512)
set(VH_ICON_DIR "${PROJECT_BINARY_DIR}/icons")
# The words a desktop's search finds the launcher by, beside its name.
set(VH_DESKTOP_KEYWORDS "game;launcher;install;update;repair;Varnhold;Thornkeep;")

install(DIRECTORY "${VH_BUNDLE_DIR}" DESTINATION "${vh_install_bundle_dest}" USE_SOURCE_PERMISSIONS)

set(vh_install_code [=[
set(vh_prefix "${CMAKE_INSTALL_PREFIX}")
set(vh_root "$ENV{DESTDIR}${vh_prefix}")
set(vh_program_rel "@vh_install_bundle_dest@/@vh_install_bundle_name@/Contents/MacOS/$<TARGET_FILE_NAME:VarnholdLauncher>")

# bin/varnhold-launcher: relative, so the prefix may be staged or moved.
file(MAKE_DIRECTORY "${vh_root}/bin")
message(STATUS "Installing: ${vh_root}/bin/varnhold-launcher")
file(REMOVE "${vh_root}/bin/varnhold-launcher")
file(CREATE_LINK "../${vh_program_rel}" "${vh_root}/bin/varnhold-launcher" SYMBOLIC)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${vh_root}/bin/varnhold-launcher")

# The Exec line quotes the program: inside quotes ", `, $ and \ take a
# backslash, then the value's own escape doubles every backslash, and % is
# doubled so it is not read as a field code.
set(vh_exec "${vh_prefix}/${vh_program_rel}")
string(REPLACE "\\" "\\\\" vh_exec "${vh_exec}")
string(REPLACE "\"" "\\\"" vh_exec "${vh_exec}")
string(REPLACE "`" "\\`" vh_exec "${vh_exec}")
string(REPLACE "$" "\\$" vh_exec "${vh_exec}")
string(REPLACE "\\" "\\\\" vh_exec "${vh_exec}")
string(REPLACE "%" "%%" vh_exec "${vh_exec}")
if(vh_exec MATCHES "[\n\r]")
  message(FATAL_ERROR "The install prefix holds a line break: ${vh_prefix}")
endif()

set(vh_entry "${vh_root}/share/applications/@VH_LAUNCHER_BUNDLE_ID@.desktop")
message(STATUS "Installing: ${vh_entry}")
file(WRITE "${vh_entry}" "[Desktop Entry]
Type=Application
Version=1.5
Name=Varnhold Launcher
Comment=Install, update and play Varnhold
Keywords=@VH_DESKTOP_KEYWORDS@
Exec=\"${vh_exec}\" %u
Icon=@VH_LAUNCHER_BUNDLE_ID@
Terminal=false
Categories=Game;
MimeType=x-scheme-handler/@VH_URL_SCHEME@;
StartupWMClass=@VH_LAUNCHER_BUNDLE_ID@
SingleMainWindow=true
")
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${vh_entry}")

# Desktops find a URL scheme's handler through the folder's MIME cache. A
# staged install leaves that to the package's own triggers.
find_program(vh_update_desktop_database update-desktop-database)
if("$ENV{DESTDIR}" STREQUAL "" AND vh_update_desktop_database)
  execute_process(COMMAND "${vh_update_desktop_database}" "${vh_root}/share/applications"
                  RESULT_VARIABLE vh_ignored OUTPUT_QUIET ERROR_QUIET)
endif()

set(vh_icon "@VH_LAUNCHER_ICON@")
if(EXISTS "${vh_icon}")
  # file(INSTALL) adds DESTDIR itself.
  file(INSTALL DESTINATION "${vh_prefix}/share/icons/hicolor/scalable/apps" TYPE FILE
       RENAME "@VH_LAUNCHER_BUNDLE_ID@.svg" FILES "${vh_icon}")
  foreach(vh_side IN ITEMS @VH_ICON_SIDES@)
    set(vh_png "@VH_ICON_DIR@/${vh_side}/@VH_LAUNCHER_BUNDLE_ID@.png")
    if(EXISTS "${vh_png}")
      file(INSTALL DESTINATION "${vh_prefix}/share/icons/hicolor/${vh_side}x${vh_side}/apps" TYPE FILE
           FILES "${vh_png}")
    endif()
  endforeach()
else()
  message(STATUS "No launcher icon at ${vh_icon}; the desktop entry names one the theme may not have")
endif()
]=])
string(CONFIGURE "${vh_install_code}" vh_install_code @ONLY)
install(CODE "${vh_install_code}")

install(TARGETS vhctl RUNTIME DESTINATION bin)

# The icon at the sizes desktops look for, drawn from the same SVG at build
# time. Without rsvg-convert (Debian librsvg2-bin) only the SVG is installed.
find_program(VH_RSVG_CONVERT rsvg-convert)
if(VH_RSVG_CONVERT AND EXISTS "${VH_LAUNCHER_ICON}")
  set(vh_icon_outputs "")
  foreach(side IN LISTS VH_ICON_SIDES)
    set(png "${VH_ICON_DIR}/${side}/${VH_LAUNCHER_BUNDLE_ID}.png")
    add_custom_command(OUTPUT "${png}"
      COMMAND ${CMAKE_COMMAND} -E make_directory "${VH_ICON_DIR}/${side}"
      COMMAND "${VH_RSVG_CONVERT}" --width ${side} --height ${side} --keep-aspect-ratio
              --output "${png}" "${VH_LAUNCHER_ICON}"
      DEPENDS "${VH_LAUNCHER_ICON}"
      COMMENT "Drawing the launcher icon at ${side} pixels"
      VERBATIM)
    list(APPEND vh_icon_outputs "${png}")
  endforeach()
  add_custom_target(launcher_icons ALL DEPENDS ${vh_icon_outputs})
else()
  message(STATUS "rsvg-convert not found: the launcher icon is installed as SVG only")
endif()

# What software centres show: the launcher, its URL scheme, its screenshots
# and this build's release. The release date is the build's (SOURCE_DATE_EPOCH
# when set, so a package build is reproducible).
set(VH_SCREENSHOTS_BASE "${VH_RELEASE_HOST_BASE}${VH_RELEASE_REPO}/raw/main/docs/screenshots/" CACHE STRING
    "Address of the folder that holds the published screenshots of the launcher; ends in a slash")
set(VH_HOMEPAGE "${VH_RELEASE_HOST_BASE}${VH_RELEASE_REPO}" CACHE STRING "The project's home page")
string(TIMESTAMP VH_RELEASE_DATE "%Y-%m-%d" UTC)
set(vh_metainfo "${PROJECT_BINARY_DIR}/generated/${VH_LAUNCHER_BUNDLE_ID}.metainfo.xml")
configure_file("${PROJECT_SOURCE_DIR}/VarnholdLauncher/desktop/metainfo.xml.in" "${vh_metainfo}" @ONLY)
install(FILES "${vh_metainfo}" DESTINATION share/metainfo)

foreach(page varnhold-launcher vhctl)
  configure_file("${PROJECT_SOURCE_DIR}/docs/man/${page}.1.in" "${PROJECT_BINARY_DIR}/man/${page}.1" @ONLY)
  install(FILES "${PROJECT_BINARY_DIR}/man/${page}.1" DESTINATION share/man/man1)
endforeach()
install(FILES "${PROJECT_SOURCE_DIR}/tools/vhctl/vhctl.bash-completion"
        DESTINATION share/bash-completion/completions RENAME vhctl)
