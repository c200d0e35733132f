# `make package`: a Debian package of what `cmake --install` installs, under /usr. Its library
# dependencies come from dpkg-shlibdeps; the fonts the app draws with and the platform plugins it
# loads at run time are named here, as no library links them.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME morvo)
set(CPACK_PACKAGE_VENDOR "The Morvo developers")
set(CPACK_PACKAGE_CONTACT "The Morvo developers <hello@morvo.app>")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "see where the space on a disk goes and free it safely")
# Lines of at most 79 characters, as a package's extended description has them.
set(CPACK_PACKAGE_DESCRIPTION
  "Morvo scans a folder into a tree of sizes and shows it as an overview by
category, a storage map and a searchable list of the largest files. It finds
caches, logs and the leftovers of removed applications, and moves what you
confirm to the Trash. It never deletes a file and never empties the Trash.")
# The staging install runs with the package's prefix and a staging DESTDIR, so the menu entry
# names /usr/bin/morvo, not the staging folder.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://morvo.app)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
  "fonts-inter, fonts-material-design-icons-iconfont, fonts-dejavu-core")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland, qt6-qpa-plugins, xdg-utils")

include(CPack)
