# The Debian package: `cpack -G DEB` in the build folder makes brevik_<version>_<arch>.deb
# with the panel, the simulated controller, their manual pages, the desktop entry, the icon in
# the hicolor sizes, the D-Bus activation file, the README, the copyright file and the
# changelog. Dependencies come from the binaries (dpkg-shlibdeps) plus what Qt loads at run
# time and the fonts the dialogs are drawn with.
if(TARGET velmaro-sim)
  install(TARGETS velmaro-sim RUNTIME DESTINATION bin)
endif()
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/packaging/copyright
        DESTINATION share/doc/brevik)

set(BREVIK_PACKAGE_FILES ${CMAKE_BINARY_DIR}/packaging)
set(BREVIK_PACKAGE_OUTPUTS)

# The changelog, compressed as Debian does it (no name or time stamp in the gzip header).
find_program(BREVIK_GZIP gzip REQUIRED)
add_custom_command(OUTPUT ${BREVIK_PACKAGE_FILES}/changelog.gz
  COMMAND ${CMAKE_COMMAND} -E make_directory ${BREVIK_PACKAGE_FILES}
  COMMAND ${BREVIK_GZIP} -n -9 -c ${PROJECT_SOURCE_DIR}/packaging/changelog
          > ${BREVIK_PACKAGE_FILES}/changelog.gz
  DEPENDS ${PROJECT_SOURCE_DIR}/packaging/changelog VERBATIM)
list(APPEND BREVIK_PACKAGE_OUTPUTS ${BREVIK_PACKAGE_FILES}/changelog.gz)
install(FILES ${BREVIK_PACKAGE_FILES}/changelog.gz DESTINATION share/doc/brevik)

# The manual pages, made from the programs' own --help at every build, so they say what the
# programs take.
find_program(BREVIK_HELP2MAN help2man)
if(NOT BREVIK_HELP2MAN)
  message(WARNING "help2man not found: the package is made without manual pages")
else()
  set(brevik_man_brevik "operator panel for the Velmaro four-axis motion controller")
  set(brevik_man_velmaro-sim "simulated Velmaro motion controller on a pseudo-terminal")
  foreach(program brevik velmaro-sim)
    if(NOT TARGET ${program})
      continue()
    endif()
    set(page ${BREVIK_PACKAGE_FILES}/${program}.1)
    # velmaro-sim has no --version: its version is the project's.
    set(version_option)
    if(program STREQUAL velmaro-sim)
      set(version_option --version-string=${PROJECT_VERSION})
    endif()
    # FILES and EXAMPLES, which --help does not hold.
    set(include_option)
    set(include_file ${PROJECT_SOURCE_DIR}/packaging/${program}.h2m)
    if(EXISTS ${include_file})
      set(include_option --include=${include_file})
      set(include_option_file ${include_file})
    else()
      set(include_option_file)
    endif()
    add_custom_command(OUTPUT ${page}.gz
      COMMAND ${CMAKE_COMMAND} -E make_directory ${BREVIK_PACKAGE_FILES}
      COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY
              ${BREVIK_HELP2MAN} --no-info --section=1 --name=${brevik_man_${program}}
              ${version_option} ${include_option} --output=${page} $<TARGET_FILE:${program}>
      COMMAND ${BREVIK_GZIP} -n -9 -f ${page}
      DEPENDS ${program} ${include_option_file} VERBATIM)
    list(APPEND BREVIK_PACKAGE_OUTPUTS ${page}.gz)
    install(FILES ${page}.gz DESTINATION share/man/man1)
  endforeach()
endif()

# The icon: drawn once as SVG, rendered to the sizes a desktop asks for.
install(FILES ${PROJECT_SOURCE_DIR}/res/brevik.svg DESTINATION share/icons/hicolor/scalable/apps)
find_program(BREVIK_RSVG rsvg-convert)
if(NOT BREVIK_RSVG)
  message(WARNING "rsvg-convert not found: the package is made with the scalable icon only")
else()
  foreach(size 48 64 128 256)
    set(icon ${BREVIK_PACKAGE_FILES}/icons/${size}x${size}/brevik.png)
    add_custom_command(OUTPUT ${icon}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${BREVIK_PACKAGE_FILES}/icons/${size}x${size}
      COMMAND ${BREVIK_RSVG} --width=${size} --height=${size} --output=${icon}
              ${PROJECT_SOURCE_DIR}/res/brevik.svg
      DEPENDS ${PROJECT_SOURCE_DIR}/res/brevik.svg VERBATIM)
    list(APPEND BREVIK_PACKAGE_OUTPUTS ${icon})
    install(FILES ${icon} DESTINATION share/icons/hicolor/${size}x${size}/apps)
  endforeach()
endif()
add_custom_target(brevik_package_files ALL DEPENDS ${BREVIK_PACKAGE_OUTPUTS})

# The bus starts the installed panel for an automation client. The Exec line names the
# prefix the files are installed to (/usr for the package), known only at install time.
if(TARGET brevik)
  install(CODE [[
    set(service "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/share/dbus-1/services/Brevik.Application.service")
    message(STATUS "Installing: ${service}")
    file(WRITE "${service}"
         "[D-BUS Service]\nName=Brevik.Application\nExec=${CMAKE_INSTALL_PREFIX}/bin/brevik -Automation\n")
  ]])
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME brevik)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Operator panel for the Velmaro four-axis motion controller")
# The extended description: lines under 80 characters.
set(CPACK_PACKAGE_DESCRIPTION [[
Brevik is the Linux operator panel for the Velmaro controller, a Modbus RTU
master (slave 8, 9600 baud, 8E1) on one serial line. An operator connects,
watches the controller's state, warnings and axis coordinates, runs, pauses
and homes programs, jogs the axes, switches outputs, edits programs, copies
program files between the controller's flash and its USB disk, and edits
the user parameters and factory settings.

The package also holds velmaro-sim, a simulated controller on a
pseudo-terminal for trying the panel without the machine.]])
set(CPACK_PACKAGE_CONTACT "Brevik maintainers <brevik@example.org>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The window system's platform plugins are loaded at run time (shlibdeps cannot see them);
# the dialogs are measured in DejaVu Sans, and the Chinese texts need a CJK font.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, fonts-dejavu-core, fonts-wqy-microhei")
include(CPack)
