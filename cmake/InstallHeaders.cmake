# Installs the public headers; run by `cmake --install` (see Install.cmake), with GM_SOURCE_DIR
# the repository root and GM_HEADER_DESTINATION the include folder below the prefix.
#
# The public headers: each header of the libraries that declares exported names (marked
# NUMERIX_API, CORVANE_API, GEOMESH_API or MISC_API), and every header of ours it includes, and
# so on. The rest are internals and stay out. Test helpers (testing/ folders) are never public.
# Each keeps its path below the repository root.
cmake_policy(VERSION 3.25)  # the project's policies (if IN_LIST), for this file alone

set(queue "")
foreach(dir numerix corvane geomesh misc)
  file(GLOB_RECURSE headers RELATIVE ${GM_SOURCE_DIR} ${GM_SOURCE_DIR}/${dir}/*.h)
  foreach(h IN LISTS headers)
    if(h MATCHES "/testing/")
      continue()
    endif()
    file(STRINGS ${GM_SOURCE_DIR}/${h} marked REGEX "(NUMERIX|CORVANE|GEOMESH|MISC)_API")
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
  file(STRINGS ${GM_SOURCE_DIR}/${h} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" inc "${line}")
    # Our headers are named from the repository root; anything else is not ours.
    if(EXISTS ${GM_SOURCE_DIR}/${inc} AND NOT inc IN_LIST public)
      list(APPEND queue ${inc})
    endif()
  endforeach()
endwhile()

list(SORT public)
foreach(h IN LISTS public)
  get_filename_component(dir ${h} DIRECTORY)
  file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/${GM_HEADER_DESTINATION}/${dir}" TYPE FILE
       FILES "${GM_SOURCE_DIR}/${h}")
endforeach()
