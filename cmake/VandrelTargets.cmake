# Shared target helpers: one static library per subsystem directory, warnings,
# sanitizers, and test executables discovered by ctest.

set(VANDREL_WARNINGS -Wall -Wextra)
if(VANDREL_WERROR)
  list(APPEND VANDREL_WARNINGS -Werror)
endif()

set(VANDREL_SANITIZER_FLAGS -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)

function(vandrel_target_defaults target)
  target_compile_options(${target} PRIVATE ${VANDREL_WARNINGS})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  if(VANDREL_SANITIZE)
    target_compile_options(${target} PRIVATE ${VANDREL_SANITIZER_FLAGS})
    target_link_options(${target} PUBLIC ${VANDREL_SANITIZER_FLAGS})
  endif()
endfunction()

# vandrel_library(<name> [SUBDIRS dir...] [DEPS lib...])
# Every .cpp/.c file of the calling directory (and of the listed subdirectories)
# becomes part of the library.
function(vandrel_library name)
  cmake_parse_arguments(ARG "" "" "SUBDIRS;DEPS" ${ARGN})
  set(patterns ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  foreach(sub ${ARG_SUBDIRS})
    list(APPEND patterns ${CMAKE_CURRENT_SOURCE_DIR}/${sub}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/${sub}/*.c)
  endforeach()
  file(GLOB srcs CONFIGURE_DEPENDS ${patterns})
  add_library(${name} STATIC ${srcs})
  vandrel_target_defaults(${name})
  if(ARG_DEPS)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  endif()
endfunction()

# Everything a program of the product links, besides its generated code.
set(VANDREL_PROGRAM_LIBS vandrel_app_core vandrel_app_pending vandrel_config vandrel_mods vandrel_overlays
    vandrel_state vandrel_xlate vandrel_video vandrel_host_input vandrel_host_audio vandrel_gpu vandrel_disc
    vandrel_mdec vandrel_sio vandrel_spu vandrel_diag vandrel_exec vandrel_core vandrel_platform CACHE INTERNAL "")

# vandrel_program(<exe-name> SOURCES <src...> BIOS_LIB <lib> BIOS_PREFIX <prefix> [GAME_LIB <lib>] [LIBS <lib...>])
# A program over one game's and one BIOS's generated code: the BIOS registry
# and the game table are compiled into the executable itself.
function(vandrel_program name)
  cmake_parse_arguments(ARG "" "GAME_LIB;BIOS_LIB;BIOS_PREFIX" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES} ${PROJECT_SOURCE_DIR}/exec/psx_bios_registry.cpp
                         ${PROJECT_SOURCE_DIR}/exec/psx_game_registry.cpp)
  vandrel_target_defaults(${name})
  target_compile_definitions(${name} PRIVATE "VANDREL_BIOS_BACKENDS=X(${ARG_BIOS_PREFIX})")
  if(ARG_GAME_LIB)
    target_compile_definitions(${name} PRIVATE VANDREL_GAME_TABLE)
  endif()
  # The libraries call each other in cycles: the linker rescans them as one group.
  target_link_libraries(${name} PRIVATE -Wl,--start-group ${ARG_LIBS} ${ARG_GAME_LIB} ${ARG_BIOS_LIB}
                                        ${VANDREL_PROGRAM_LIBS} -Wl,--end-group)
endfunction()

# vandrel_test_dir(<label> LIBS lib...)
# Each test_*.cpp of the calling directory becomes one executable <label>_<stem>;
# every test case runs in its own process under ctest, labelled <label>.
# Suites whose name ends in "Env" are left out here: they run only through
# vandrel_test_env, which sets their environment.
function(vandrel_test_dir label)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/test_*.cpp)
  foreach(t ${tests})
    get_filename_component(stem ${t} NAME_WE)
    vandrel_test(${label} ${stem} SOURCES ${t} LIBS ${ARG_LIBS})
  endforeach()
endfunction()

function(vandrel_test label stem)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  set(exe ${label}_${stem})
  add_executable(${exe} ${ARG_SOURCES})
  vandrel_target_defaults(${exe})
  # The subsystem libraries and the fakes call each other in cycles (a test
  # may reach the bus only through exec, and the bus needs the fakes), so the
  # linker rescans them as one group.
  target_link_libraries(${exe} PRIVATE -Wl,--start-group ${ARG_LIBS} -Wl,--end-group vandrel_testkit GTest::gtest
                                       GTest::gmock)
  # Real modules a test links are connected to the layers below before each
  # test, as the start-up's wiring connects them.
  foreach(part exec diag host_audio state overlays disc xlate mods gpu)
    string(REPLACE "host_" "" connector ${part})
    if("vandrel_${part}" IN_LIST ARG_LIBS AND TARGET vandrel_connect_${connector})
      target_link_libraries(${exe} PRIVATE vandrel_connect_${connector})
    endif()
  endforeach()
  set_target_properties(${exe} PROPERTIES VANDREL_LABEL ${label})
  gtest_discover_tests(${exe}
    TEST_FILTER "-*Env.*"
    DISCOVERY_MODE PRE_TEST
    PROPERTIES LABELS ${label} TIMEOUT 120)
endfunction()

# vandrel_test_env(<exe> <suite> VAR=value...)
# Runs the suite <suite> (whose name ends in "Env") of <exe> with the given environment.
# A list would be split on its way through test discovery, so several settings
# travel as one variable, VANDREL_TEST_ENV="A=1|B=2", which the test main sets.
function(vandrel_test_env exe suite)
  get_target_property(label ${exe} VANDREL_LABEL)
  list(JOIN ARGN "|" joined)
  list(JOIN ARGN "," suffix)
  gtest_discover_tests(${exe}
    TEST_FILTER "${suite}.*"
    TEST_SUFFIX "[${suffix}]"
    DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "VANDREL_TEST_ENV=${joined}" LABELS ${label} TIMEOUT 120)
endfunction()
