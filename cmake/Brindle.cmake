# brindle_library(<name> [DEPS <libs>...])
# A static library built from every .cpp/.c in the calling folder (not below it).
function(brindle_library name)
  cmake_parse_arguments(BL "" "" "DEPS" ${ARGN})
  file(GLOB _srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  add_library(${name} STATIC ${_srcs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${BL_DEPS} Threads::Threads)
  if(BRINDLE_FUZZ_COVERAGE)
    target_compile_options(${name} PRIVATE ${BRINDLE_FUZZ_COVERAGE})
  endif()
  brindle_use_pch(${name} LIB)
endfunction()

# brindle_use_pch(<target> LIB|TEST|PLAIN)
# Compiles the target's C++ sources on a precompiled header made once per
# build: cmake/pch/std.h, plus GoogleTest for TEST. A header precompiled with
# other flags can't be used, so there is one host per set of flags: LIB for
# the libraries (which carry the fuzzer's coverage instrumentation in the
# clang ASan build), TEST for programs that link GoogleTest, PLAIN for the
# rest. -DBRINDLE_PCH=OFF builds without.
function(brindle_use_pch target kind)
  if(NOT BRINDLE_PCH)
    return()
  endif()
  string(TOLOWER ${kind} _k)
  set(_host brindle_pch_${_k})
  if(NOT TARGET ${_host})
    add_library(${_host} STATIC ${PROJECT_SOURCE_DIR}/cmake/pch/host.cpp)
    # The header is named from the include path, not by its absolute path, so
    # the wrapper CMake generates around it is the same in every folder (the
    # compiles that use it hash its text).
    target_include_directories(${_host} PRIVATE ${PROJECT_SOURCE_DIR})
    set(_hdr "<cmake/pch/std.h$<ANGLE-R>")
    if(kind STREQUAL "TEST")
      set(_hdr "<cmake/pch/test.h$<ANGLE-R>")
      target_link_libraries(${_host} PRIVATE GTest::gtest)
    elseif(kind STREQUAL "LIB" AND BRINDLE_FUZZ_COVERAGE)
      target_compile_options(${_host} PRIVATE ${BRINDLE_FUZZ_COVERAGE})
    endif()
    # clang writes the time stamps of its inputs into a precompiled header
    # unless told not to: the same header made twice would differ.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
      target_compile_options(${_host} PRIVATE "SHELL:-Xclang -fno-pch-timestamp")
    endif()
    target_precompile_headers(${_host} PRIVATE "$<$<COMPILE_LANGUAGE:CXX>:${_hdr}>")
  endif()
  target_precompile_headers(${target} REUSE_FROM ${_host})
  # The wrapper names the header from the source root (see above); ccache
  # reads it through the include path when it preprocesses a compile that
  # uses it (libraries and tests have the root on theirs already).
  if(kind STREQUAL "PLAIN")
    target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
  endif()
endfunction()

# brindle_test(<name> SOURCES <files>... [LIBS <libs>...] [LABELS <labels>...]
#              [TIMEOUT s] [OWN_PROCESS <cases>...] [PAGE])
# One GoogleTest program. CTest runs it whole, all its cases in one process:
# starting a program that links the whole SDK under the sanitizers costs
# about as much as a typical case, so one process per case would spend most
# of the test time starting programs (cases that bring the SDK up and down
# reset it in their fixture's TearDown, ResetSdkState). OWN_PROCESS names
# single cases (Suite.Case) that need a process of their own: each is a test
# of its own, <name>.<Suite.Case>, and the program runs whole without them.
# TIMEOUT is a program's bound, at least 900 s (the default).
# PAGE marks a page scenario in headless Chromium (label "page").
function(brindle_test name)
  cmake_parse_arguments(BT "PAGE" "TIMEOUT" "SOURCES;LIBS;LABELS;OWN_PROCESS" ${ARGN})
  add_executable(${name} ${BT_SOURCES})
  target_link_libraries(${name} PRIVATE ${BT_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
  brindle_use_pch(${name} TEST)
  if(NOT BT_TIMEOUT OR BT_TIMEOUT LESS 900)
    set(BT_TIMEOUT 900)
  endif()
  set(_leaks "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp")
  # Page scenarios save a screenshot of every screen they reach under
  # screens/<scenario>/ of the build folder (tests/support/page_kit.py).
  set(_screens "")
  if(BT_PAGE)
    set(_screens "BRINDLE_SCREENS=${CMAKE_BINARY_DIR}/screens")
  endif()
  set(_props TIMEOUT ${BT_TIMEOUT})
  # A page scenario runs the application, its emulated device and servers
  # and Chromium at once: it counts as two of ctest's parallel slots, so that
  # a run of every test never has more of them at once than the cores carry.
  if(BT_PAGE)
    list(APPEND BT_LABELS page)
    list(APPEND _props PROCESSORS 2)
  endif()
  if(BT_LABELS)
    list(APPEND _props LABELS "${BT_LABELS}")
  endif()
  # The ThreadSanitizer run builds only the programs it runs (make tsan).
  # Programs that link the whole application (app_root) stay out of it: their
  # build was most of that stage's compile. What they drive on the SDK's
  # threads is tested under it at the SDK's level (as the logout's restart in
  # tests/sdk/api/test_restart_threads.cpp).
  if("concurrency" IN_LIST BT_LABELS)
    if("app_root" IN_LIST BT_LIBS)
      message(FATAL_ERROR "${name} links the whole application: label it without concurrency")
    endif()
    set_property(GLOBAL APPEND PROPERTY BRINDLE_CONCURRENCY_TESTS ${name})
  endif()
  set(_tests ${name})
  if(BT_OWN_PROCESS)
    list(JOIN BT_OWN_PROCESS ":" _alone)
    add_test(NAME ${name} COMMAND ${name} --gtest_filter=-${_alone} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    foreach(_case ${BT_OWN_PROCESS})
      add_test(NAME ${name}.${_case} COMMAND ${name} --gtest_filter=${_case}
               WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
      # A name that no longer names a case runs nothing: a failure.
      set_tests_properties(${name}.${_case} PROPERTIES FAIL_REGULAR_EXPRESSION "\\] 0 tests from")
      list(APPEND _tests ${name}.${_case})
    endforeach()
  else()
    add_test(NAME ${name} COMMAND ${name} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  endif()
  set_tests_properties(${_tests} PROPERTIES ${_props})
  # LeakSanitizer's check at exit once crashed (its tracer faulted) in a
  # program that had drawn through Mesa's software renderer several times:
  # the renderer draws on the calling thread here, so none of its worker
  # threads is being torn down while the check runs.
  set(_env ${_leaks} LP_NUM_THREADS=0 ${_screens})
  set_tests_properties(${_tests} PROPERTIES ENVIRONMENT "${_env}")
endfunction()

# brindle_bench(<name> SOURCES <files>... [LIBS <libs>...])
function(brindle_bench name)
  cmake_parse_arguments(BB "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${BB_SOURCES})
  target_link_libraries(${name} PRIVATE ${BB_LIBS} benchmark::benchmark Threads::Threads)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/bench/common)
endfunction()
