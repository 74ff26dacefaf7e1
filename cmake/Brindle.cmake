# brindle_library(<name> [DEPS <libs>...])
# A static library built from every .cpp/.c in the calling folder (not below it).
function(brindle_library name)
  cmake_parse_arguments(BL "" "" "DEPS" ${ARGN})
  file(GLOB _srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  add_library(${name} STATIC ${_srcs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${BL_DEPS} Threads::Threads)
endfunction()

# brindle_test(<name> SOURCES <files>... [LIBS <libs>...] [LABELS <labels>...] [TIMEOUT s])
# One GoogleTest program, registered with CTest test by test.
function(brindle_test name)
  cmake_parse_arguments(BT "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${BT_SOURCES})
  target_link_libraries(${name} PRIVATE ${BT_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
  if(NOT BT_TIMEOUT)
    set(BT_TIMEOUT 120)
  endif()
  gtest_discover_tests(${name}
    PROPERTIES LABELS "${BT_LABELS}" TIMEOUT ${BT_TIMEOUT}
    DISCOVERY_TIMEOUT 60)
endfunction()

# brindle_bench(<name> SOURCES <files>... [LIBS <libs>...])
function(brindle_bench name)
  cmake_parse_arguments(BB "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${BB_SOURCES})
  target_link_libraries(${name} PRIVATE ${BB_LIBS} benchmark::benchmark Threads::Threads)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
endfunction()
