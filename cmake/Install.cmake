# What `cmake --install` puts under the prefix for hosts:
#   lib/libnumerix.so, libcorvane.so, libgeomesh.so    versioned names and sonames
#   include/geomesh-suite/<folder>/<header>.h         the public headers, paths as in the sources
#   bin/geomesh                                       the tool
#   lib/cmake/geomesh/                                find_package(geomesh CONFIG): geomesh::numerix,
#                                                     geomesh::corvane, geomesh::geomesh
#   lib/pkgconfig/numerix.pc, corvane.pc, geomesh.pc
include(CMakePackageConfigHelpers)

# The public headers are chosen when installing (cmake/InstallHeaders.cmake), from the sources
# as they are then: an #include added to a public header needs no new configure to take effect.
install(CODE "set(GM_SOURCE_DIR \"${PROJECT_SOURCE_DIR}\")
set(GM_HEADER_DESTINATION \"${GM_INSTALL_INCLUDEDIR}\")
include(\"${PROJECT_SOURCE_DIR}/cmake/InstallHeaders.cmake\")")

install(TARGETS numerix corvane geomesh EXPORT geomeshTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
set_target_properties(geomesh_tool PROPERTIES INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
install(TARGETS geomesh_tool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

set(config_dir ${CMAKE_INSTALL_LIBDIR}/cmake/geomesh)
install(EXPORT geomeshTargets NAMESPACE geomesh:: DESTINATION ${config_dir})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/geomeshConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/geomeshConfig.cmake INSTALL_DESTINATION ${config_dir})
# Hosts built for 0.x take any later 0.x: the sonames carry the major version only.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/geomeshConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/geomeshConfig.cmake ${PROJECT_BINARY_DIR}/geomeshConfigVersion.cmake
        DESTINATION ${config_dir})

# pkg-config files. The prefix is found from the .pc file's own place, so a package installed
# under another prefix than the one configured (as cpack does) still names the right folders.
set(pc_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH PC_PREFIX_FROM_PCFILEDIR /root/${pc_dir} /root)
string(REGEX REPLACE "/$" "" PC_PREFIX_FROM_PCFILEDIR "${PC_PREFIX_FROM_PCFILEDIR}")
set(PC_LIBDIR ${CMAKE_INSTALL_LIBDIR})
set(PC_INCLUDEDIR ${GM_INSTALL_INCLUDEDIR})
foreach(lib numerix corvane geomesh)
  if(lib STREQUAL "numerix")
    set(PC_DESCRIPTION "Math value types of the geomesh suite: vectors, boxes, positions, matrices")
    set(PC_REQUIRES "")
  elseif(lib STREQUAL "corvane")
    set(PC_DESCRIPTION "The geomesh suite's common runtime")
    set(PC_REQUIRES "")
  else()
    set(PC_DESCRIPTION "Terrain for real-time simulation: ground queries, roads, overlays, scenes, textures")
    set(PC_REQUIRES "corvane = ${PROJECT_VERSION}, numerix = ${PROJECT_VERSION}")
  endif()
  set(PC_NAME ${lib})
  configure_file(${PROJECT_SOURCE_DIR}/cmake/library.pc.in ${PROJECT_BINARY_DIR}/pkgconfig/${lib}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/pkgconfig/${lib}.pc DESTINATION ${pc_dir})
endforeach()
