# vantory_library(NAME LIBS ... [PRIVATE_LIBS ...]): a static library of every .cpp in the calling
# folder (not below). LIBS are part of its interface (its headers use them); PRIVATE_LIBS only
# its .cpp files, so that whoever links it does not compile against them (Qt in headless code).
function(vantory_library name)
  cmake_parse_arguments(ARG "" "" "LIBS;PRIVATE_LIBS;EXCLUDE" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  foreach(ex ${ARG_EXCLUDE})
    list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/${ex})
  endforeach()
  if(sources)
    add_library(${name} STATIC ${sources})
    target_link_libraries(${name} PUBLIC ${ARG_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
  else()
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE ${ARG_LIBS})
  endif()
endfunction()

# vantory_tests(NAME LIBS ...): one GoogleTest executable of every .cpp in the calling folder.
# Tests run inside scripts/test-env.sh, which gives them private folders, a display and sound.
function(vantory_tests name)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock vantory_test_main)
  if(VANTORY_TSAN)
    # Sanitized code runs many times slower; libraries built without the sanitizer are suppressed.
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 600 PROPERTIES TIMEOUT 3600
      ENVIRONMENT "TSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/tsan.supp")
  elseif(VANTORY_ASAN)
    # Leaks inside system libraries that are not ours are suppressed by name (tests/asan.supp,
    # built into every program); every other leak, memory error or undefined behaviour fails it.
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 120 PROPERTIES TIMEOUT 1200)
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600)
  endif()
endfunction()
