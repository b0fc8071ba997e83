# Small helpers so that every module is declared the same way.
#
#   korvo_add_library(name SOURCES ... DEPS ...)   a static library with the project's warnings
#   korvo_add_test(name SOURCES ... DEPS ...)      a GoogleTest executable registered with CTest
#   korvo_add_fuzzer(name SOURCES ... DEPS ...)    a libFuzzer target, built only with KORVO_FUZZ
#   korvo_add_bench(name SOURCES ... DEPS ...)     a Google Benchmark program, built with KORVO_BUILD_BENCH
#   korvo_add_tool(name SOURCES ... DEPS ...)      a helper program

set(KORVO_WARNINGS -Wall -Wextra -Wpedantic)

if(KORVO_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined
    -fsanitize-ignorelist=${CMAKE_CURRENT_LIST_DIR}/sanitizer-ignorelist.txt)
  add_link_options(-fsanitize=address,undefined)
endif()
if(KORVO_FUZZ)
  add_compile_options(-fsanitize=address,undefined,fuzzer-no-link -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

function(_korvo_target_common target)
  target_compile_options(${target} PRIVATE ${KORVO_WARNINGS})
endfunction()

function(korvo_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PUBLIC_DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  _korvo_target_common(${name})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} PUBLIC ${ARG_PUBLIC_DEPS})
endfunction()

function(korvo_add_test name)
  if(NOT KORVO_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  _korvo_target_common(${name})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "KORVO_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
  if(ARG_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}")
  endif()
endfunction()

function(korvo_add_fuzzer name)
  if(NOT KORVO_FUZZ)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  _korvo_target_common(${name})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/fuzzers")
endfunction()

function(korvo_add_bench name)
  if(NOT KORVO_BUILD_BENCH)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  _korvo_target_common(${name})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/benches")
endfunction()

function(korvo_add_tool name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  _korvo_target_common(${name})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
endfunction()

# Adds a module folder only when it has been written, so that modules can land one at a time.
function(korvo_add_module dir)
  if(EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt")
    add_subdirectory(${dir})
  endif()
endfunction()
