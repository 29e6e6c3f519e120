# Runs at install time, last: an install straight into its prefix (no DESTDIR) rebuilds that
# prefix's MIME and desktop databases, so the file types and the desktop entry take effect at once.
# A staged install (DESTDIR, as for a package) leaves that to the package manager.
if(NOT "$ENV{DESTDIR}" STREQUAL "")
  return()
endif()
find_program(UPDATE_MIME_DATABASE update-mime-database)
find_program(UPDATE_DESKTOP_DATABASE update-desktop-database)
if(UPDATE_MIME_DATABASE)
  execute_process(COMMAND "${UPDATE_MIME_DATABASE}" "${CMAKE_INSTALL_PREFIX}/share/mime")
endif()
if(UPDATE_DESKTOP_DATABASE)
  execute_process(COMMAND "${UPDATE_DESKTOP_DATABASE}" -q "${CMAKE_INSTALL_PREFIX}/share/applications")
endif()
