# `make package`: a Debian package of the program by CPack, configured with
# the prefix /usr, the program in /usr/games as Debian puts games, and
# CUBE_DEBIAN_DOCS; its dependencies come from the shared libraries the
# program and its modules load (dpkg-shlibdeps).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME cube)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# The first packaging of this version: the Debian revision of dist/debian/changelog.in.
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_PACKAGE_CONTACT "${CUBE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CUBE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "wire-frame cube turning on the display's retrace")
# Below the summary; CPack indents each line and marks the empty one.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "A small real-time 3D demonstration first written for DOS on a PC with a VGA
adapter, reproduced so that it runs today as it behaved then: a wire-frame
cube turning about all three axes by 1/256 of a turn a frame, each frame
started on the vertical retrace, until a key is pressed.

It draws in a window, in a terminal (Braille, half blocks, sixel or kitty
pictures) or headless, records to PNG, GIF or video, and can show the cube
as slowly as the period PCs did, flicker included.")
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${CUBE_HOMEPAGE}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
include(CPack)
