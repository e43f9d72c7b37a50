# One static library per source folder. Sources are collected from the folder
# (recursively), so adding a file needs no edit here. A folder with no sources
# yet becomes an interface library so that the link graph stays the same.
function(velmora_library name dir)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE _srcs CONFIGURE_DEPENDS
       "${CMAKE_SOURCE_DIR}/${dir}/*.cpp" "${CMAKE_SOURCE_DIR}/${dir}/*.c")
  if(_srcs)
    add_library(${name} STATIC ${_srcs})
    target_include_directories(${name} PUBLIC "${CMAKE_SOURCE_DIR}")
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE "${CMAKE_SOURCE_DIR}")
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# One GoogleTest executable per test folder, sources collected the same way
# (recursively, as the library folders they mirror). Left out: xvfb/ folders,
# whose programs run on a display and are registered one by one, and the
# subfolders named in EXCLUDE, which are test folders of their own.
function(velmora_test_folder dir)
  cmake_parse_arguments(ARG "" "" "DEPS;EXCLUDE" ${ARGN})
  set(_root "${CMAKE_CURRENT_SOURCE_DIR}/${dir}")
  file(GLOB_RECURSE _srcs CONFIGURE_DEPENDS "${_root}/*.cpp")
  set(_kept)
  foreach(_src IN LISTS _srcs)
    file(RELATIVE_PATH _rel "${_root}" "${_src}")
    string(REGEX REPLACE "/.*" "" _first "${_rel}")
    if(_rel MATCHES "(^|/)xvfb/" OR (NOT _first STREQUAL _rel AND _first IN_LIST ARG_EXCLUDE))
      continue()
    endif()
    list(APPEND _kept "${_src}")
  endforeach()
  set(_srcs ${_kept})
  if(NOT _srcs)
    return()
  endif()
  string(REPLACE "/" "_" _name "test_${dir}")
  add_executable(${_name} ${_srcs})
  target_link_libraries(${_name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_compile_definitions(${_name} PRIVATE
    VELMORA_SHARED_DIR="${VELMORA_SHARED_DIR}"
    VELMORA_TEST_ROM_DIR="${VELMORA_TEST_ROM_DIR}"
    VELMORA_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  if(TARGET test_roms)
    add_dependencies(${_name} test_roms)
  endif()
  # Every case has a time limit. The sanitizer builds run several times
  # slower (the longest hardware programs take about six times the CPU time
  # there), and a machine busy with other builds slows them as much again.
  set(_timeout 600)
  if(VELMORA_SANITIZE OR VELMORA_TSAN)
    set(_timeout 1800)
  endif()
  gtest_discover_tests(${_name} DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "VELMORA_TEST_ROM_DIR=${VELMORA_TEST_ROM_DIR}" TIMEOUT ${_timeout})
endfunction()
