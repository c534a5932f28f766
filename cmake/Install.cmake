# What `cmake --install` puts under the prefix for hosts:
#   lib/libnumerix.so, libcorvane.so, libgeomesh.so    versioned names and sonames
#   include/geomesh-suite/<folder>/<header>.h         the public headers, paths as in the sources
#   bin/geomesh                                       the tool
#   lib/cmake/geomesh/                                find_package(geomesh CONFIG): geomesh::numerix,
#                                                     geomesh::corvane, geomesh::geomesh
#   lib/pkgconfig/numerix.pc, corvane.pc, geomesh.pc
include(CMakePackageConfigHelpers)

# The public headers: each header of the libraries that declares exported names (marked
# NUMERIX_API, CORVANE_API, GEOMESH_API or MISC_API), and every header of ours it includes, and
# so on. The rest are internals and stay out. Test helpers (testing/ folders) are never public.
function(gm_public_headers out)
  set(queue "")
  foreach(dir numerix corvane geomesh misc)
    file(GLOB_RECURSE headers CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR}
         ${PROJECT_SOURCE_DIR}/${dir}/*.h)
    foreach(h IN LISTS headers)
      if(h MATCHES "/testing/")
        continue()
      endif()
      file(STRINGS ${PROJECT_SOURCE_DIR}/${h} marked REGEX "(NUMERIX|CORVANE|GEOMESH|MISC)_API")
      if(marked)
        list(APPEND queue ${h})
      endif()
    endforeach()
  endforeach()
  set(public "")
  while(queue)
    list(POP_FRONT queue h)
    if(h IN_LIST public)
      continue()
    endif()
    list(APPEND public ${h})
    file(STRINGS ${PROJECT_SOURCE_DIR}/${h} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" inc "${line}")
      # Our headers are named from the repository root; anything else is not ours.
      if(EXISTS ${PROJECT_SOURCE_DIR}/${inc} AND NOT inc IN_LIST public)
        list(APPEND queue ${inc})
      endif()
    endforeach()
  endwhile()
  list(SORT public)
  set(${out} ${public} PARENT_SCOPE)
endfunction()

gm_public_headers(GM_PUBLIC_HEADERS)
foreach(h IN LISTS GM_PUBLIC_HEADERS)
  get_filename_component(dir ${h} DIRECTORY)
  install(FILES ${PROJECT_SOURCE_DIR}/${h} DESTINATION ${GM_INSTALL_INCLUDEDIR}/${dir})
endforeach()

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
