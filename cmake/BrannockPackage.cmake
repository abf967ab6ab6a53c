# `cpack -G DEB` in the build folder: one Debian package, brannock, with the
# libraries, their headers and package files, and the tools, installed under
# /usr.
set(CPACK_PACKAGE_NAME brannock)
set(CPACK_PACKAGE_VENDOR "Brannock developers")
set(CPACK_PACKAGE_CONTACT "Brannock developers <brannock@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Typed streams, tubes and maintenance recording of the Tessaline framework")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
# The run-time dependencies come from the libraries themselves when
# dpkg-shlibdeps is there; otherwise they are named here.
find_program(BRANNOCK_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(BRANNOCK_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1, libsqlite3-0, libsodium23")
endif()
include(CPack)
