# The Debian package: `cpack -G DEB` in the build folder makes brevik_<version>_<arch>.deb
# with the panel, the simulated controller, the desktop entry, the icon and the README.
# Dependencies come from the binaries (dpkg-shlibdeps) plus what Qt loads at run time and the
# fonts the dialogs are drawn with.
if(TARGET velmaro-sim)
  install(TARGETS velmaro-sim RUNTIME DESTINATION bin)
endif()
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION share/doc/brevik)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME brevik)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Operator panel for the Velmaro four-axis motion controller")
set(CPACK_PACKAGE_DESCRIPTION
    "A Modbus RTU master (slave 8, 9600 baud, 8E1) on one serial line, with velmaro-sim, a simulated controller on a pseudo-terminal.")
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
