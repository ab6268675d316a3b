# Helpers shared by every module's CMakeLists.txt.

# Adds every immediate subfolder of the current source folder that has a CMakeLists.txt.
function(toolkit_add_subfolders)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}
       ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child}
       AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# toolkit_add_test(NAME SOURCES a.cpp b.cpp LIBS lib... [LABELS gui])
# A GoogleTest program whose tests are registered with CTest one by one. Every test program
# links toolkit_test_support, which gives each test a fresh machine root.
function(toolkit_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} toolkit_test_support GTest::gtest_main GTest::gmock)
  set(props TIMEOUT 300)
  if(T_LABELS)
    list(APPEND props LABELS ${T_LABELS})
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES ${props})
endfunction()

# toolkit_add_fuzzer(NAME SOURCES fuzz_x.cpp LIBS lib...)
# With TOOLKIT_FUZZ the target is a libFuzzer program. Otherwise it is linked with a small
# driver that replays the seed corpus fuzz/corpus/NAME (and the kept crashes) as an ordinary
# test, so that every input a fuzzer once found stays checked.
function(toolkit_add_fuzzer name)
  cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${F_SOURCES})
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  set(corpus ${PROJECT_SOURCE_DIR}/fuzz/corpus/${name})
  if(TOOLKIT_FUZZ)
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  else()
    target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/fuzz/replay_main.cpp)
    add_test(NAME fuzz_replay.${name} COMMAND ${name} ${corpus})
    set_tests_properties(fuzz_replay.${name} PROPERTIES TIMEOUT 300)
  endif()
endfunction()

# toolkit_add_benchmark(NAME SOURCES a.cpp LIBS lib...)
function(toolkit_add_benchmark name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark)
  set_property(GLOBAL APPEND PROPERTY TOOLKIT_BENCHMARKS ${name})
endfunction()

# toolkit_add_tool(NAME SOURCES a.cpp ... LIBS lib... [TARGET target])
# A command-line program, installed into bin/. TARGET names the CMake target when NAME is
# already a target of its own (the fenwave tool beside the fenwave library); the program is
# still called NAME.
function(toolkit_add_tool name)
  cmake_parse_arguments(T "" "TARGET" "SOURCES;LIBS" ${ARGN})
  set(target ${name})
  if(T_TARGET)
    set(target ${T_TARGET})
  endif()
  add_executable(${target} ${T_SOURCES})
  target_link_libraries(${target} PRIVATE ${T_LIBS})
  set_target_properties(${target} PROPERTIES OUTPUT_NAME ${name})
  toolkit_install_tool(${target})
endfunction()

# toolkit_install_tool(TARGET)
# Installs a program into bin/. Installed, it finds the project's shared objects in the lib
# folder beside bin/ (RUNPATH $ORIGIN/../lib), so the prefix can be moved as a whole. The
# global property TOOLKIT_TOOLS lists the installed programs' targets for the tests.
function(toolkit_install_tool target)
  get_target_property(done ${target} TOOLKIT_TOOL)
  if(done)
    return()
  endif()
  include(GNUInstallDirs)
  file(RELATIVE_PATH to_lib /${CMAKE_INSTALL_BINDIR} /${CMAKE_INSTALL_LIBDIR})
  set_target_properties(${target} PROPERTIES TOOLKIT_TOOL ON INSTALL_RPATH "$ORIGIN/${to_lib}")
  install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  set_property(GLOBAL APPEND PROPERTY TOOLKIT_TOOLS ${target})
endfunction()
