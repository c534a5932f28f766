# The Debian package: what `cmake --install` puts under the prefix (cmake/Install.cmake), under
# /usr. From a configured and built tree: `cd build/release && cpack -G DEB` (scripts/deb).
# Its dependencies are read off the libraries and the tool by dpkg-shlibdeps; the libraries go to
# /usr/lib, so the package runs ldconfig when installed and removed.
set(CPACK_PACKAGE_NAME geomesh)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "geomesh developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Terrain and runtime libraries for real-time 3D simulation, and the geomesh tool")
set(CPACK_PACKAGE_DESCRIPTION
    "libnumerix, libcorvane and libgeomesh with their headers, CMake package (find_package(geomesh)) and pkg-config files, and the geomesh command-line tool.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # geomesh_<version>_amd64.deb
set(CPACK_DEBIAN_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
include(CPack)
