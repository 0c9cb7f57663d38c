# What an install puts besides the program and its modules: the man page,
# the desktop entry, the icons, the AppStream metainfo, the licence and the
# README; and `uninstall`, which removes exactly what the last install put.

# Where packagers point the metainfo (its id and screenshot) at the project's home.
set(CUBE_APPSTREAM_ID "io.github.cube_demo.cube" CACHE STRING "the AppStream id of the metainfo")
set(CUBE_HOMEPAGE "https://github.com/cube-demo/cube" CACHE STRING "the project's home, for the metainfo")
set(CUBE_MAINTAINER "The cube authors <cube-demo@users.noreply.github.com>" CACHE STRING
    "who answers for a package: name <address>")
# CUBE_DEBIAN_DOCS: the copyright and changelog a Debian package must carry.
option(CUBE_DEBIAN_DOCS "install debian/copyright and changelog.Debian.gz into the docs" OFF)

set(CUBE_MODULE_PATH ${CMAKE_INSTALL_FULL_LIBDIR}/cube)
find_program(CUBE_GZIP gzip REQUIRED)

# gzip -9n: the same bytes from every build, as Debian asks of its man pages.
function(cube_gzip source output)
  add_custom_command(OUTPUT ${output} COMMAND ${CUBE_GZIP} -9nc ${source} > ${output} DEPENDS ${source} VERBATIM)
endfunction()

configure_file(dist/cube.6.in ${CUBE_GENERATED_DIR}/cube.6 @ONLY)
cube_gzip(${CUBE_GENERATED_DIR}/cube.6 ${CUBE_GENERATED_DIR}/cube.6.gz)
configure_file(dist/cube.metainfo.xml.in ${CUBE_GENERATED_DIR}/${CUBE_APPSTREAM_ID}.metainfo.xml @ONLY)
set(CUBE_DIST_OUTPUTS ${CUBE_GENERATED_DIR}/cube.6.gz)
if(CUBE_DEBIAN_DOCS)
  configure_file(dist/debian/changelog.in ${CUBE_GENERATED_DIR}/changelog @ONLY)
  cube_gzip(${CUBE_GENERATED_DIR}/changelog ${CUBE_GENERATED_DIR}/changelog.Debian.gz)
  list(APPEND CUBE_DIST_OUTPUTS ${CUBE_GENERATED_DIR}/changelog.Debian.gz)
endif()
add_custom_target(cube_dist ALL DEPENDS ${CUBE_DIST_OUTPUTS})

install(FILES ${CUBE_GENERATED_DIR}/cube.6.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
install(FILES dist/cube.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CUBE_GENERATED_DIR}/${CUBE_APPSTREAM_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES dist/icons/cube.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
foreach(size 16 24 32 48 64 128 256)
  install(FILES dist/icons/cube-${size}.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME cube.png)
endforeach()
if(CUBE_DEBIAN_DOCS)
  install(FILES dist/debian/copyright ${CUBE_GENERATED_DIR}/changelog.Debian.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
  install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
  install(FILES dist/debian/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME cube)
else()
  install(FILES LICENSE README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

