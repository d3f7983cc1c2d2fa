# The Debian package of rowprofile, made by CPack from the install component "rowprofile":
# the program, its manual page, its bash completion and its documents, nothing else.
# scripts/package-deb.sh builds it.

include(GNUInstallDirs)

# The package's maintainer: whoever builds it for distribution sets RP_MAINTAINER, or the Debian
# tools' DEBFULLNAME and DEBEMAIL; without them, the project's address.
if(DEFINED ENV{DEBEMAIL} AND NOT "$ENV{DEBEMAIL}" STREQUAL "")
  if(DEFINED ENV{DEBFULLNAME} AND NOT "$ENV{DEBFULLNAME}" STREQUAL "")
    set(rp_default_maintainer "$ENV{DEBFULLNAME} <$ENV{DEBEMAIL}>")
  else()
    set(rp_default_maintainer "$ENV{DEBEMAIL}")
  endif()
else()
  set(rp_default_maintainer "RowProfile developers <maintainers@users.noreply.c-seed-c55b4029.example>")
endif()
set(RP_MAINTAINER "${rp_default_maintainer}" CACHE STRING "Maintainer field of the Debian package")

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
  "intensity profiles of pictures, from the command line
rowprofile reads BMP, PNG, TIFF and JPEG pictures (8 and 16-bit samples, from
files or pipes) and prints intensity profiles as CSV. By default it draws each
picture at the top-left of a 361 x 249 surface, as the RowProfile window
program does, and reads back one row of 378 pixels; with --native it profiles
the picture in its own pixels and sample values, along a row, a column or a
segment, each value the mean of a band of parallel lines, in any colour
channel. It prints the profile, the intensity of one probe pixel, or the
least-squares parabola through the profile, for one picture or a series of
millions on every core, and writes plots as SVG and the surface and graph as
PNG. It also fits a parabola to pairs of numbers read from a file.")
# Depends: worked out from the program's shared libraries by dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The program is stripped and the manual page compressed in the package, not in a plain install.
set(CPACK_RP_STRIP "${CMAKE_STRIP}")
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/DebianFiles.cmake)
include(CPack)
