# One test program per area; each links the core and GoogleTest.
function(dovurur_add_test name)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE dovurur_core GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  add_test(NAME ${name} COMMAND ${name})
  if(EMSCRIPTEN)
    # Run by node from ctest (the toolchain's emulator); node's fetch cannot
    # load the .wasm from a file path, so it is compiled at start-up instead.
    target_link_options(${name} PRIVATE -sWASM_ASYNC_COMPILATION=0 -sALLOW_MEMORY_GROWTH=1)
  endif()
  if(WIN32)
    # Under Wine this locale makes the ANSI code page 936.
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "LC_ALL=zh_CN.UTF-8")
  endif()
endfunction()
