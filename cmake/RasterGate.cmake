# Shared build settings and the helpers that every folder's CMakeLists uses.

set(RG_WARNINGS -Wall -Wextra -Wnon-virtual-dtor -Wcast-align -Wformat=2)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  list(APPEND RG_WARNINGS -Wshadow=local)
endif()
# The text writers truncate "v × 72000 ÷ dpi" and similar expressions evaluated in the order
# written; a fused multiply-add would change their last bit and so the truncated result. For
# the same reason no -march=native: the build must give the same numbers on every machine.
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  add_compile_options(-ffp-contract=off)
endif()

if(RG_WERROR)
  list(APPEND RG_WARNINGS -Werror)
endif()

if(RG_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined -fno-sanitize-recover=all)
endif()

# The fuzz build (clang only) gives every library libFuzzer's coverage instrumentation; the
# targets in fuzz/ link its driver.
if(RG_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "RG_FUZZ needs clang (libFuzzer)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# rg_add_library(NAME [DEPS targets...])
# One static library per src/ folder, named rg_NAME, built from every .cpp in the folder.
# A folder without sources yet becomes an interface library so that its dependants link.
function(rg_add_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  if(sources)
    add_library(rg_${name} STATIC ${sources})
    target_compile_options(rg_${name} PRIVATE ${RG_WARNINGS})
    target_include_directories(rg_${name} PUBLIC "${PROJECT_SOURCE_DIR}/src")
    target_link_libraries(rg_${name} PUBLIC ${ARG_DEPS})
  else()
    add_library(rg_${name} INTERFACE)
    target_include_directories(rg_${name} INTERFACE "${PROJECT_SOURCE_DIR}/src")
    target_link_libraries(rg_${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# rg_add_tests(LIBS targets... [LABELS labels...] [LINUX_ONLY stems...] [SERIAL stems...]
#              [DISPLAY stems...])
# Each *_test.cpp in the calling tests/ folder becomes its own GoogleTest program, so one
# unfinished test file never keeps the others of its folder from building. LINUX_ONLY names
# the programs that test our Linux layer or need Linux calls; the Windows build leaves them out.
# SERIAL programs run alone; DISPLAY programs show windows and get the label "display".
function(rg_add_tests)
  cmake_parse_arguments(ARG "" "" "LIBS;LABELS;LINUX_ONLY;SERIAL;DISPLAY" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp")
  get_filename_component(folder "${CMAKE_CURRENT_SOURCE_DIR}" NAME)
  foreach(src IN LISTS tests)
    get_filename_component(stem "${src}" NAME_WE)
    if(WIN32 AND stem IN_LIST ARG_LINUX_ONLY)
      continue()
    endif()
    set(target "${folder}_${stem}")
    add_executable(${target} "${src}")
    target_compile_options(${target} PRIVATE ${RG_WARNINGS})
    target_link_libraries(${target} PRIVATE ${ARG_LIBS} rg_testsupport GTest::gmock
                                            GTest::gtest_main)
    target_compile_definitions(${target} PRIVATE
      RG_CORPUS_DIR="${RG_CORPUS_DIR}"
      RG_BINARY_DIR="${PROJECT_BINARY_DIR}"
      RG_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
    # One label for a program that needs a display: the discovered tests' properties take no
    # list.
    set(labels "${folder};${ARG_LABELS}")
    if(stem IN_LIST ARG_DISPLAY)
      set(labels display)
    endif()
    set(serial FALSE)
    if(stem IN_LIST ARG_SERIAL)
      set(serial TRUE)
    endif()
    gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                         PROPERTIES LABELS "${labels}" RUN_SERIAL ${serial})
  endforeach()
endfunction()
