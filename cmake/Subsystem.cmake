# Helpers that declare the pieces of the build in one call each.
#
# gm_subsystem(<name> LIBRARY <lib> [DEPS <subsystem targets>...] [LINKS <other targets>...]
#              [TEST_LINKS <targets>...])
#   Declares the subsystem in the current folder: an OBJECT library <lib>_<name> made of every
#   *.cpp here except *_test.cpp, a static twin <lib>_<name>_static that tests and fuzz targets
#   link (it carries its dependencies along), and, with tests on, one test program of every
#   *_test.cpp here, labelled <name> (ctest -L <name>). The library's test programs are listed
#   in the global property GM_<lib>_TESTS.
#
# gm_shared_library(<lib> [LINKS ...] [PRIVATE_LINKS ...] [CARRIES <static libs>...]
#                   [FROM_LINKS <static libs>...]) makes lib<lib>.so of every subsystem declared
# for it, also named geomesh::<lib> as hosts name the installed one. CARRIES: static libraries
# put in whole, their marked names exported, so that a process has one copy of them (one
# typeinfo, one set of process-wide objects); FROM_LINKS: static libraries that one of LINKS
# carries, left out here (their names resolve to that library's).

function(gm_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wnon-virtual-dtor -Wcast-align
                                           -Wno-missing-field-initializers)
  if(GM_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

function(gm_subsystem name)
  cmake_parse_arguments(A "" "LIBRARY" "DEPS;LINKS;TEST_LINKS" ${ARGN})
  set(target ${A_LIBRARY}_${name})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  if(tests)
    list(REMOVE_ITEM sources ${tests})
  endif()
  string(TOUPPER ${A_LIBRARY} upper)

  add_library(${target} OBJECT ${sources})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_definitions(${target} PUBLIC ${upper}_BUILDING)
  # Calls inside the library to its own exported functions stay direct and may be inlined: a host
  # does not replace them by interposing names of its own.
  target_compile_options(${target} PRIVATE -fno-semantic-interposition)
  target_link_libraries(${target} PUBLIC ${A_DEPS} ${A_LINKS})
  gm_warnings(${target})
  set_property(GLOBAL APPEND PROPERTY GM_${A_LIBRARY}_OBJECTS ${target})

  set(deps_static "")
  foreach(dep IN LISTS A_DEPS)
    list(APPEND deps_static ${dep}_static)
  endforeach()
  add_library(${target}_static STATIC $<TARGET_OBJECTS:${target}>)
  target_include_directories(${target}_static PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target}_static PUBLIC ${deps_static} ${A_LINKS})

  if(GM_BUILD_TESTS AND tests)
    add_executable(${target}_test ${tests})
    target_link_libraries(${target}_test PRIVATE ${target}_static ${A_TEST_LINKS}
                          GTest::gtest_main GTest::gmock)
    gm_warnings(${target}_test)
    gtest_discover_tests(${target}_test DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                         PROPERTIES LABELS ${name})
    set_property(GLOBAL APPEND PROPERTY GM_${A_LIBRARY}_TESTS ${target}_test)
  endif()
endfunction()

function(gm_shared_library lib)
  cmake_parse_arguments(A "" "" "LINKS;PRIVATE_LINKS;CARRIES;FROM_LINKS" ${ARGN})
  get_property(objects GLOBAL PROPERTY GM_${lib}_OBJECTS)
  set(sources ${PROJECT_SOURCE_DIR}/cmake/empty.cpp)
  foreach(obj IN LISTS objects A_CARRIES)
    list(APPEND sources $<TARGET_OBJECTS:${obj}>)
  endforeach()
  add_library(${lib} SHARED ${sources})
  add_library(geomesh::${lib} ALIAS ${lib})
  # Built from the source tree; installed, the headers sit under one prefix (cmake/Install.cmake).
  target_include_directories(${lib} PUBLIC $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>
                                           $<INSTALL_INTERFACE:${GM_INSTALL_INCLUDEDIR}>)
  target_compile_features(${lib} PUBLIC cxx_std_20)
  target_link_libraries(${lib} PUBLIC ${A_LINKS} PRIVATE ${A_PRIVATE_LINKS})
  # The object libraries' own links (platform, misc, system libraries) go into the .so too.
  foreach(obj IN LISTS objects)
    get_target_property(links ${obj} INTERFACE_LINK_LIBRARIES)
    if(links)
      foreach(l IN LISTS links)
        if(TARGET ${l})
          get_target_property(type ${l} TYPE)
          if(type STREQUAL "OBJECT_LIBRARY" OR l IN_LIST A_FROM_LINKS)
            continue()
          endif()
        endif()
        target_link_libraries(${lib} PRIVATE ${l})
      endforeach()
    endif()
  endforeach()
  # Installed side by side, the libraries find each other wherever the prefix is.
  set_target_properties(${lib} PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR}
                                          INSTALL_RPATH "$ORIGIN")
  target_link_options(${lib} PRIVATE -Wl,--version-script=${PROJECT_SOURCE_DIR}/cmake/exports.map)
  # The library's calls to its own exported functions from other files bind to them when it links
  # (no PLT), as calls to its hidden ones do.
  target_link_options(${lib} PRIVATE -Wl,-Bsymbolic-functions)
  # Clang leaves the sanitizer runtimes out of shared libraries (the fuzz program brings them),
  # so only the other builds can insist that every symbol resolves when the library links.
  if(NOT GM_BUILD_FUZZ)
    target_link_options(${lib} PRIVATE -Wl,--no-undefined)
  endif()
  set_property(TARGET ${lib} APPEND PROPERTY LINK_DEPENDS ${PROJECT_SOURCE_DIR}/cmake/exports.map)
endfunction()

# gm_fuzz(<name> SOURCES <files> LINKS <targets>): a libFuzzer target with GM_BUILD_FUZZ, and
# otherwise a plain program that replays the corpus fuzz/corpus/<name>/ as a regression test.
function(gm_fuzz name)
  cmake_parse_arguments(A "" "" "SOURCES;LINKS" ${ARGN})
  add_executable(fuzz_${name} ${A_SOURCES})
  target_link_libraries(fuzz_${name} PRIVATE ${A_LINKS})
  target_include_directories(fuzz_${name} PRIVATE ${PROJECT_SOURCE_DIR})
  if(GM_BUILD_FUZZ)
    target_compile_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
  else()
    target_sources(fuzz_${name} PRIVATE ${PROJECT_SOURCE_DIR}/fuzz/replay_main.cpp)
    gm_warnings(fuzz_${name})
    if(GM_BUILD_TESTS)
      add_test(NAME fuzz_replay_${name}
               COMMAND fuzz_${name} ${PROJECT_SOURCE_DIR}/fuzz/corpus/${name})
      set_tests_properties(fuzz_replay_${name} PROPERTIES LABELS "fuzz")
    endif()
  endif()
endfunction()
