# The Debian package of rowprofile, made by CPack from the install component "rowprofile":
# the program, its manual page, its bash completion and its documents, nothing else.
# scripts/package-deb.sh builds it.

include(GNUInstallDirs)

set(RP_MAINTAINER "RowProfile developers <maintainers@users.noreply.c-seed-c55b4029.example>")

# The documents Debian wants beside every package: the copyright, and the changelog compressed.
add_custom_command(OUTPUT changelog.gz
  COMMAND sh -c [[gzip -9nc "$1" >"$2.new" && mv "$2.new" "$2"]] sh
    ${CMAKE_CURRENT_LIST_DIR}/changelog ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/changelog
  VERBATIM)
add_custom_target(rowprofile_changelog ALL DEPENDS changelog.gz)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/copyright ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/rowprofile COMPONENT rowprofile)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME rowprofile)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${RP_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_COMPONENTS_ALL rowprofile)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_ROWPROFILE_PACKAGE_NAME rowprofile)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${RP_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_COMPONENT_ROWPROFILE_DESCRIPTION
  "intensity profile along one row of pictures
rowprofile draws each picture at the top-left of a 361 x 249 surface, as the
RowProfile window program does, and reads back the intensity of the 378 pixels
of one row. It prints the profile as CSV, the intensity of one probe pixel, or
the least-squares parabola through the profile, for one picture or many, and
can write the surface and the profile's graph as PNG files and a plot as SVG.
It also fits a parabola to pairs of numbers read from a file.")
# Depends: worked out from the program's shared libraries by dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The program is stripped and the manual page compressed in the package, not in a plain install.
set(CPACK_RP_STRIP "${CMAKE_STRIP}")
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/DebianFiles.cmake)
include(CPack)
