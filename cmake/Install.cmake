# Installing on a desktop: cmake --install <build> --prefix <prefix> lays out
#   lib/varnhold/Varnhold Launcher.app         the bundle, byte for byte as built
#                                              (a signed bundle stays valid)
#   bin/varnhold-launcher                      a relative link to its program
#   share/applications/<bundle id>.desktop     the desktop entry, which also
#                                              handles the launcher's URL scheme
#   share/icons/hicolor/scalable/apps/<bundle id>.svg   the icon, when there is one
# The desktop entry has the file name that registering the bundle writes in
# the user's own data folder, so a copy the user's launcher registers after
# updating itself takes the place of the installed one. DESTDIR is honoured;
# the entry names the final location, never the staging one.

set(VH_LAUNCHER_ICON "${PROJECT_SOURCE_DIR}/VarnholdLauncher/resources/brand.svg" CACHE FILEPATH
    "Scalable icon of the launcher to install (skipped when the file does not exist)")

get_filename_component(vh_install_bundle_name "${VH_BUNDLE_DIR}" NAME)
set(vh_install_bundle_dest "lib/varnhold")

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
Version=1.4
Name=Varnhold Launcher
Comment=Install, update and play Varnhold
Exec=\"${vh_exec}\" %u
Icon=@VH_LAUNCHER_BUNDLE_ID@
Terminal=false
Categories=Game;
MimeType=x-scheme-handler/@VH_URL_SCHEME@;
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
else()
  message(STATUS "No launcher icon at ${vh_icon}; the desktop entry names one the theme may not have")
endif()
]=])
string(CONFIGURE "${vh_install_code}" vh_install_code @ONLY)
install(CODE "${vh_install_code}")
