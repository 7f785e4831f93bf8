# Installation. The program's folder <prefix>/lib/ovrelpad holds the editor, the kernel library,
# the interpreter programs, the page servers' library and the manual side by side, as the
# build's output folder does, since the editor looks for all of them beside itself (it finds its
# own folder through /proc/self/exe, so the links in <prefix>/bin work). <prefix>/share gets the
# desktop entry, the file types of scripts and server pages, and the icon.
#   cmake --install BUILD_DIR [--prefix PREFIX]      (default prefix /usr/local)

set(OVR_INSTALL_DIR lib/ovrelpad)
set(OVR_PACKAGING_DIR "${CMAKE_CURRENT_LIST_DIR}/../packaging")

install(TARGETS ovrelpad ovrel_con ovrel_window RUNTIME DESTINATION ${OVR_INSTALL_DIR})
install(TARGETS ovrel ovrel_serve LIBRARY DESTINATION ${OVR_INSTALL_DIR})
install(DIRECTORY "${OVR_OUT_DIR}/docs/" DESTINATION ${OVR_INSTALL_DIR}/docs)

install(FILES "${OVR_PACKAGING_DIR}/ovrelpad-mime.xml" DESTINATION share/mime/packages RENAME ovrelpad.xml)
install(FILES "${OVR_PACKAGING_DIR}/ovrelpad.svg" DESTINATION share/icons/hicolor/scalable/apps)

# What follows depends on the prefix given at install time, so it runs then.
install(CODE "set(OVR_DESKTOP_TEMPLATE \"${OVR_PACKAGING_DIR}/ovrelpad.desktop.in\")")
install(CODE [[
  set(ovr_root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")

  # Links in bin/ to the editor and the console interpreter, relative so the tree can move.
  file(MAKE_DIRECTORY "${ovr_root}/bin")
  foreach(program ovrelpad ovrel_con)
    message(STATUS "Installing: ${ovr_root}/bin/${program}")
    file(REMOVE "${ovr_root}/bin/${program}")
    file(CREATE_LINK "../lib/ovrelpad/${program}" "${ovr_root}/bin/${program}" SYMBOLIC)
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${ovr_root}/bin/${program}")
  endforeach()

  # The desktop entry starts the editor by its full path, so it works for any prefix.
  set(OVR_LAUNCHER "${CMAKE_INSTALL_PREFIX}/bin/ovrelpad")
  set(ovr_desktop "${ovr_root}/share/applications/ovrelpad.desktop")
  message(STATUS "Installing: ${ovr_desktop}")
  configure_file("${OVR_DESKTOP_TEMPLATE}" "${ovr_desktop}" @ONLY)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${ovr_root}/share/applications/ovrelpad.desktop")

  # A direct install (no staging folder) also tells the desktop of the new types and entry;
  # packagers leave that to the package's own triggers.
  if("$ENV{DESTDIR}" STREQUAL "")
    find_program(OVR_UPDATE_MIME update-mime-database)
    find_program(OVR_UPDATE_DESKTOP update-desktop-database)
    if(OVR_UPDATE_MIME)
      execute_process(COMMAND "${OVR_UPDATE_MIME}" "${ovr_root}/share/mime" OUTPUT_QUIET ERROR_QUIET)
    endif()
    if(OVR_UPDATE_DESKTOP)
      execute_process(COMMAND "${OVR_UPDATE_DESKTOP}" "${ovr_root}/share/applications" OUTPUT_QUIET ERROR_QUIET)
    endif()
  endif()
]])
