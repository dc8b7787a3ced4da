# The Debian package: `cpack -G DEB` in a build folder (scripts/build-deb does it all). One package
# holds the saver, its host, the framework with its development files and the desktop integration.
set(CPACK_PACKAGE_NAME rzsaver)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "rzsaver developers")
set(CPACK_PACKAGE_CONTACT "rzsaver developers <rzsaver@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "screen saver of nested rings swinging under gravity")
set(CPACK_PACKAGE_DESCRIPTION
"A chain of nested rings, each turning inside its parent about alternating axes
and carrying a coloured weight, swings under gravity above a floor on a
U-shaped stand, drawn with OpenGL with planar shadows. The equations of motion
are derived symbolically at start-up and integrated with a Runge-Kutta method.
.
The package holds the rzsaver program (in a window, full screen, or as an
XScreenSaver hack), its saver bundle, and the TarvelFramework symbolic math
library with its headers, CMake package and pkg-config file.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES OFF) # keep debug information; a -dbgsym split is not worth it here

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION x11)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
# Library dependencies come from dpkg-shlibdeps; the OpenGL driver is loaded at run time and so
# is not among them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libgl1-mesa-dri")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "xscreensaver")

set(CPACK_GENERATOR DEB)
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build/" "/build-.*/")
include(CPack)
