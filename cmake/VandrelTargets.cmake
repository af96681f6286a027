# Shared target helpers: one static library per subsystem directory, warnings,
# sanitizers, and test executables discovered by ctest.

set(VANDREL_WARNINGS -Wall -Wextra)
if(VANDREL_WERROR)
  list(APPEND VANDREL_WARNINGS -Werror)
endif()

# How many times longer the program runs in this build than in a release
# one: the long cases' waits and time-outs stretch by it.
if(VANDREL_SANITIZED)
  set(VANDREL_TEST_SLOWDOWN 3)
else()
  set(VANDREL_TEST_SLOWDOWN 1)
endif()
set(VANDREL_SANITIZER_FLAGS -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
if(VANDREL_SANITIZE_THREAD)
  set(VANDREL_SANITIZER_FLAGS -fsanitize=thread -fno-omit-frame-pointer)
endif()

# LeakSanitizer's settings, compiled into every executable of an
# AddressSanitizer build (copied from cmake/lsan_support.cpp.in: the cmake
# folder holds no sources of the tree's layers).
if(VANDREL_SANITIZE)
  set(VANDREL_LSAN_SOURCE ${CMAKE_BINARY_DIR}/lsan_support.cpp)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/lsan_support.cpp.in ${VANDREL_LSAN_SOURCE} COPYONLY)
endif()

function(vandrel_target_defaults target)
  target_compile_options(${target} PRIVATE ${VANDREL_WARNINGS})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  if(VANDREL_SANITIZED)
    target_compile_options(${target} PRIVATE ${VANDREL_SANITIZER_FLAGS})
    target_link_options(${target} PUBLIC ${VANDREL_SANITIZER_FLAGS})
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
      target_sources(${target} PRIVATE ${VANDREL_LSAN_SOURCE})
      set_source_files_properties(${VANDREL_LSAN_SOURCE} TARGET_DIRECTORY ${target}
                                  PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON SKIP_PRECOMPILE_HEADERS ON)
    endif()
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

# Libraries whose files are compiled in batches of VANDREL_UNITY_BATCH: each
# batch parses the shared headers and starts the compiler once, so names a file
# keeps to itself must differ from those of the other files of its library.
# A batch is one archive member: linking it brings in all its files. So only
# the layers below every test fake are batched (a batch there cannot reach a
# faked module), and the libraries no test links beside a fake; the others
# are batched by how they are linked (VANDREL_GROUPED_LIBRARIES).
set(VANDREL_BATCHED_LIBRARIES vandrel_platform vandrel_core vandrel_config vandrel_diag_machine
    vandrel_app_core gencode_lib guestrun_lib ovlcompile_lib)

# Files of those libraries with names that another target defines in their
# place (a test's stand-in, the programs' own registries): each is compiled
# alone, so that its archive member is pulled only when nothing else defined
# its names. <library target>:<file>.
set(VANDREL_LINK_REPLACED_FILES
    vandrel_core:core/interrupts_check.cpp vandrel_core:core/memory.cpp)

# Libraries that tests pair with fakes of some of their files: their files are
# batched only with files that every program and test links together with them
# or not at all (cmake/link_groups.cmake, written by scripts/link-groups.sh),
# so a batch never pulls into a link a file that a fake stands in for. A file
# the table does not name is compiled alone.
set(VANDREL_GROUPED_LIBRARIES vandrel_exec vandrel_gpu vandrel_disc vandrel_spu vandrel_sio vandrel_mdec
    vandrel_host_audio vandrel_host_input vandrel_video vandrel_video_gl vandrel_state vandrel_overlays vandrel_mods
    vandrel_xlate vandrel_diag)

# Files of those libraries whose private names clash with those of a file of
# their group: compiled alone.
set(VANDREL_UNITY_ALONE_FILES diag/debug_server_io.cpp diag/event_ring.cpp diag/freeze_heartbeat.cpp
    disc/cdrom_regs.cpp disc/cdrom_stream.cpp exec/interp_ws_hooks.cpp exec/psx_sched_thread.cpp exec/xlate_hooks.cpp
    gpu/gp0_execute.cpp gpu/gpu_gp0.cpp gpu/gpu_ws_backdrop_ring.cpp gpu/gpu_ws_cone.cpp gpu/gpu_ws_state.cpp
    gpu/sw_triangle.cpp)

# vandrel_link_group(<library> <file>...): files linked together, batched by
# VANDREL_UNITY_BATCH.
function(vandrel_link_group lib)
  if(NOT TARGET ${lib} OR NOT lib IN_LIST VANDREL_GROUPED_LIBRARIES)
    return()
  endif()
  get_target_property(sources ${lib} SOURCES)
  get_property(next GLOBAL PROPERTY VANDREL_NEXT_LINK_GROUP)
  set(count 0)
  foreach(file ${ARGN})
    set(path ${PROJECT_SOURCE_DIR}/${file})
    if(NOT path IN_LIST sources OR file IN_LIST VANDREL_UNITY_ALONE_FILES)
      continue()
    endif()
    math(EXPR slot "${count} % ${VANDREL_UNITY_BATCH}")
    if(slot EQUAL 0)
      math(EXPR next "${next} + 1")
    endif()
    math(EXPR count "${count} + 1")
    set_source_files_properties(${path} TARGET_DIRECTORY ${lib} PROPERTIES UNITY_GROUP g${next})
  endforeach()
  set_property(GLOBAL PROPERTY VANDREL_NEXT_LINK_GROUP ${next})
endfunction()

# Called once every library exists.
function(vandrel_batch_libraries)
  if(NOT VANDREL_UNITY_BATCH GREATER 1)
    return()
  endif()
  foreach(target ${VANDREL_BATCHED_LIBRARIES})
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${VANDREL_UNITY_BATCH})
  endforeach()
  foreach(entry ${VANDREL_LINK_REPLACED_FILES})
    string(REPLACE ":" ";" entry ${entry})
    list(GET entry 0 target)
    list(GET entry 1 file)
    if(NOT EXISTS ${PROJECT_SOURCE_DIR}/${file})
      message(FATAL_ERROR "VANDREL_LINK_REPLACED_FILES names ${file}, which does not exist")
    endif()
    set_source_files_properties(${PROJECT_SOURCE_DIR}/${file} TARGET_DIRECTORY ${target}
                                PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endforeach()
  foreach(target ${VANDREL_GROUPED_LIBRARIES})
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
  endforeach()
  set_property(GLOBAL PROPERTY VANDREL_NEXT_LINK_GROUP 0)
  include(${PROJECT_SOURCE_DIR}/cmake/link_groups.cmake OPTIONAL)
endfunction()

# Everything a program of the product links, besides its generated code: the
# start-up, which declares every library it uses.
set(VANDREL_PROGRAM_LIBS vandrel_app_core CACHE INTERNAL "")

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
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} ${ARG_GAME_LIB} ${ARG_BIOS_LIB} ${VANDREL_PROGRAM_LIBS})
  vandrel_program_link_options(${name})
endfunction()

# Fails the configuration when a shipped program links, directly or through a
# library, a target defined under tests/. Checked once every target exists.
function(vandrel_assert_no_test_code target)
  # A deferred call expands its arguments when it runs: the name goes in as text.
  cmake_language(EVAL CODE
    "cmake_language(DEFER DIRECTORY [[${PROJECT_SOURCE_DIR}]] CALL vandrel_check_no_test_code [[${target}]])")
endfunction()

function(vandrel_check_no_test_code target)
  set(seen "")
  set(queue ${target})
  while(queue)
    list(POP_FRONT queue t)
    if(NOT TARGET ${t} OR t IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${t})
    get_target_property(dir ${t} SOURCE_DIR)
    if(dir MATCHES "^${PROJECT_SOURCE_DIR}/tests(/|$)")
      message(FATAL_ERROR "${target} links the test library ${t}")
    endif()
    get_target_property(type ${t} TYPE)
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(libs ${t} LINK_LIBRARIES)
      if(libs)
        list(APPEND queue ${libs})
      endif()
    endif()
    get_target_property(libs ${t} INTERFACE_LINK_LIBRARIES)
    if(libs)
      list(APPEND queue ${libs})
    endif()
  endwhile()
endfunction()

# Test code is built unoptimised in every configuration: the modules under
# test keep their own optimisation, and the test files, most of the build, are
# compiled much faster.
set(VANDREL_TEST_OPTIMIZE $<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-O0>)
# The test framework and the big standard headers, parsed once for all tests.
set(VANDREL_TEST_PRECOMPILED ${PROJECT_SOURCE_DIR}/tests/testkit/precompiled.h)

# Compile options of test code: the project's, at the test optimisation level.
function(vandrel_test_defaults target)
  vandrel_target_defaults(${target})
  target_compile_options(${target} PRIVATE ${VANDREL_TEST_OPTIMIZE})
  if(NOT VANDREL_TEST_SLOWDOWN EQUAL 1)
    target_compile_definitions(${target} PRIVATE VANDREL_TEST_SLOWDOWN=${VANDREL_TEST_SLOWDOWN})
  endif()
  if(VANDREL_PRECOMPILED_HEADERS AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # Through a precompiled header, g++ reports its known false bounds
    # warnings of inlined std::string code, which it keeps quiet in system
    # headers otherwise.
    target_compile_options(${target} PRIVATE -Wno-array-bounds -Wno-stringop-overflow -Wno-restrict)
  endif()
endfunction()

# vandrel_fakes_first(<out-var> <lib>...)
# The libraries with the test fakes first: a test pairs real modules with the
# link-time fakes of their neighbours, and a fake stands in for a library that
# a real module declares only when the linker meets the fake first.
function(vandrel_fakes_first out)
  set(fakes ${ARGN})
  list(FILTER fakes INCLUDE REGEX "^vandrel_fake_")
  set(others ${ARGN})
  list(FILTER others EXCLUDE REGEX "^vandrel_fake_")
  set(${out} ${fakes} ${others} PARENT_SCOPE)
endfunction()

# vandrel_test_dir(<label> [NAME <exe>] [GLOB <pattern>...] [EXCLUDE <pattern>...] [SOURCES <file>...]
#                  [PRECOMPILED <header>...] LIBS <lib>...)
# The test files of the calling directory become one executable, <label>_tests
# unless NAME gives another: every test_*.cpp, or the files that match GLOB, less
# those that match EXCLUDE, plus SOURCES. Test files that need another link set
# (the real module in place of its fake, a fatal path through the real halt)
# go into an executable of their own, named with NAME and picked with GLOB.
# PRECOMPILED: heavy headers that most files of this executable include, added
# to its own precompiled header.
# Every test case still runs in its own process under ctest, labelled <label>.
# Suites whose name ends in "Env" are left out here: they run only through
# vandrel_test_env, which sets their environment.
function(vandrel_test_dir label)
  cmake_parse_arguments(ARG "" "NAME" "GLOB;EXCLUDE;SOURCES;PRECOMPILED;LIBS" ${ARGN})
  if(NOT ARG_NAME)
    set(ARG_NAME ${label}_tests)
  endif()
  if(NOT ARG_GLOB)
    set(ARG_GLOB test_*.cpp)
  endif()
  list(TRANSFORM ARG_GLOB PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
  file(GLOB tests CONFIGURE_DEPENDS ${ARG_GLOB})
  if(ARG_EXCLUDE)
    list(TRANSFORM ARG_EXCLUDE PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
    file(GLOB excluded CONFIGURE_DEPENDS ${ARG_EXCLUDE})
    if(excluded)
      list(REMOVE_ITEM tests ${excluded})
    endif()
  endif()
  list(TRANSFORM ARG_PRECOMPILED PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/ REGEX "^[^/]")
  vandrel_test_executable(${ARG_NAME} ${label} SOURCES ${tests} ${ARG_SOURCES} PRECOMPILED ${ARG_PRECOMPILED}
                          LIBS ${ARG_LIBS})
endfunction()

# vandrel_test(<label> <stem> SOURCES <file>... LIBS <lib>...)
# One test executable <label>_<stem> of the given files.
function(vandrel_test label stem)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  vandrel_test_executable(${label}_${stem} ${label} SOURCES ${ARG_SOURCES} LIBS ${ARG_LIBS})
endfunction()

# How long ctest waits for an executable to list its tests (sanitizer builds
# start slowly on a busy machine).
set(VANDREL_TEST_DISCOVERY_TIMEOUT 120)

# Test files are compiled in batches (VANDREL_TEST_UNITY_BATCH), so names that
# a test file keeps to itself (anonymous namespace, static) must differ from
# those of the other files of its executable; a file that opens namespaces
# with using-directives keeps its content in a namespace of its own. Files
# that compile a header library's implementation are compiled one by one.
set(VANDREL_TEST_FILES_ALONE test_screenshot_sdl.cpp)

function(vandrel_test_executable exe label)
  cmake_parse_arguments(ARG "" "" "SOURCES;PRECOMPILED;LIBS" ${ARGN})
  add_executable(${exe} ${ARG_SOURCES})
  vandrel_test_defaults(${exe})
  vandrel_test_precompiled_headers(${exe} ${ARG_PRECOMPILED})
  # Test files are compiled in batches: each batch parses the project headers
  # and starts the compiler once.
  # C files (guest code built for the host) stay alone, outside the C++ header,
  # and so do the files listed in VANDREL_TEST_FILES_ALONE.
  if(VANDREL_TEST_UNITY_BATCH GREATER 1)
    set_target_properties(${exe} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${VANDREL_TEST_UNITY_BATCH})
    foreach(src ${ARG_SOURCES})
      get_filename_component(name ${src} NAME)
      if(name IN_LIST VANDREL_TEST_FILES_ALONE)
        set_source_files_properties(${src} TARGET_DIRECTORY ${exe} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      endif()
    endforeach()
    # A fixture in an anonymous namespace is then defined in an included file,
    # which g++ would report for every test of it.
    target_compile_options(${exe} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-Wno-subobject-linkage>)
    set(c_sources ${ARG_SOURCES})
    list(FILTER c_sources INCLUDE REGEX "\\.c$")
    if(c_sources)
      set_source_files_properties(${c_sources} TARGET_DIRECTORY ${exe} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  else()
    set_target_properties(${exe} PROPERTIES UNITY_BUILD OFF)
  endif()
  vandrel_fakes_first(libs ${ARG_LIBS})
  target_link_libraries(${exe} PRIVATE ${libs} vandrel_testkit GTest::gtest GTest::gmock)
  # Real modules a test links are connected to the layers below before each
  # test, as the start-up's wiring connects them.
  foreach(part exec diag host_audio state overlays disc xlate gpu)
    string(REPLACE "host_" "" connector ${part})
    if("vandrel_${part}" IN_LIST ARG_LIBS AND TARGET vandrel_connect_${connector})
      target_link_libraries(${exe} PRIVATE vandrel_connect_${connector})
    endif()
  endforeach()
  set_target_properties(${exe} PROPERTIES VANDREL_LABEL ${label})
  vandrel_test_register(${exe} "-*Env.*" "" "" ${exe})
endfunction()

# The tests of the parts that run threads of their own (the debug server and
# the freeze heartbeat, the audio ring, background compilation): labelled
# "threaded", the set the ThreadSanitizer preset builds and runs.
set(VANDREL_THREADED_TESTS diag_tests host_audio_tests overlays_loader_tests)

# Executables whose cases each need a process of their own even when
# VANDREL_TEST_WHOLE is on: they run the program and its machine, which a case
# leaves behind (threads, window, audio device), and take long enough that
# starting a process costs nothing beside them.
set(VANDREL_TEST_EXES_PER_CASE app_tests video_gl_tests)

# Rough seconds that the longest tests take, <test>=<seconds>: an executable
# run whole or a case of one run per case. ctest starts them first, so that no
# long test is left to run alone at the end of a build that has no timing
# record of its own yet (a fresh clone: every CI run).
set(VANDREL_TEST_COSTS
    VandrelWindow.AControllerOtherThanTheWantedOneIsTakenInItsPlace=30
    VandrelOverlays.TheDemosOverlayIsCompiledInTheBackgroundWhileItRuns=24 overlays_loader_tests=17 diag_tests=12
    guestrun_test_guestrun_savestate=12 VandrelWidescreen.TheDemoDrawsIntoTheMarginsAroundTheUnchangedPicture=7
    guestrun_test_guestrun_disc=6 disc_tests=6 VandrelWindow.TheSaveStateMenuSavesAndLoadsTheChosenSlot=5
    VandrelWindow.TheSaveStateMenuPausesGuestTime=5 devices_sio_tests=5 VandrelWindow.FrameBlendingLeavesGuestTimeAlone=5
    VandrelRefusedLoad.TheServerAndTheMenuRefuseAStateAndTheGamePlaysOn=6
    VandrelWindow.TheOpenGLRendererRunsTheDemoAsTheSoftwareOneDoes=5
    DemoMods.ASaveWithModsOnRepeatsTheRunWhenLoadedUnderTheSamePlan=4 guestrun_tests=4
    VandrelWindow.AStateSavedWhileTheBiosLoadsTheGameKeepsTheModsWrites=15
    VandrelWindow.AStateSavedWhileTheBiosLoadsTheGameKeepsTheTranslation=13
    VandrelSelfCheck.EveryWindowOfARunReplaysAsTheLiveMachineRan=11
    Seeds/VandrelSelfCheckSeeds.EveryWindowReplaysAsTheLiveMachineRan/3=200
    Seeds/VandrelSelfCheckSeeds.EveryWindowReplaysAsTheLiveMachineRan/2=130
    Seeds/VandrelSelfCheckSeeds.EveryWindowReplaysAsTheLiveMachineRan/7=130
    Seeds/VandrelSelfCheckSeeds.EveryWindowReplaysAsTheLiveMachineRan/5=130
    VandrelWindow.TheSaveStateMenuTellsAStateWithoutAPictureFromAnEmptySlot=10
    VandrelDebugServer.EveryClientOfACrowdIsAnswered=8 GuestrunSavestateCdBoost.AStateSavedAtAnyFrameLoadsAndPlaysOn=12
    VandrelCompilerStops.AStopEndsWhenADescendantThatCannotBeKilledHoldsTheOutput=7)

# The costs as ctest commands, for the cases that test discovery adds when
# ctest runs (a name that no test has is ignored there). A case that takes
# longer than half a minute gets four times its cost as its time-out, so that a
# slow pair of cores does not stop it; under the sanitizers, which run the
# program about three times slower, three times that.
set(_costs "")
foreach(entry ${VANDREL_TEST_COSTS})
  string(REPLACE "=" ";" entry ${entry})
  list(GET entry 0 test)
  list(GET entry 1 cost)
  set(_timeout "")
  if(cost GREATER 30)
    math(EXPR _seconds "${cost} * 4 * ${VANDREL_TEST_SLOWDOWN}")
    set(_timeout " TIMEOUT ${_seconds}")
  endif()
  string(APPEND _costs "set_tests_properties([[${test}]] PROPERTIES COST ${cost}${_timeout})\n")
endforeach()
set(VANDREL_TEST_COSTS_SCRIPT ${CMAKE_BINARY_DIR}/vandrel_test_costs.cmake)
file(CONFIGURE OUTPUT ${VANDREL_TEST_COSTS_SCRIPT} CONTENT "${_costs}")

# The cost of test <name> from VANDREL_TEST_COSTS, or nothing.
function(vandrel_test_cost name out)
  set(${out} "" PARENT_SCOPE)
  foreach(entry ${VANDREL_TEST_COSTS})
    if(entry MATCHES "^(.*)=([0-9]+)$" AND CMAKE_MATCH_1 STREQUAL name)
      set(${out} ${CMAKE_MATCH_2} PARENT_SCOPE)
    endif()
  endforeach()
endfunction()

# Registers the cases of <exe> that match <filter>, run with the settings <env>
# ("A=1|B=2", see vandrel_test_env): one ctest test per case, named after it
# and <suffix>; or, with VANDREL_TEST_WHOLE, one test <whole_name> that runs
# them all in one process.
function(vandrel_test_register exe filter env suffix whole_name)
  get_target_property(label ${exe} VANDREL_LABEL)
  vandrel_test_manifest(${exe} "${filter}" "${env}")
  if(VANDREL_TEST_WHOLE AND NOT exe IN_LIST VANDREL_TEST_EXES_PER_CASE)
    add_test(NAME ${whole_name} COMMAND ${exe} --gtest_filter=${filter} --gtest_brief=1
             WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    set(labels ${label})
    if(exe IN_LIST VANDREL_THREADED_TESTS)
      list(APPEND labels threaded)
    endif()
    set_tests_properties(${whole_name} PROPERTIES LABELS "${labels}" TIMEOUT 900)
    vandrel_test_cost(${whole_name} cost)
    if(cost)
      set_tests_properties(${whole_name} PROPERTIES COST ${cost})
    endif()
    if(env)
      set_tests_properties(${whole_name} PROPERTIES ENVIRONMENT "VANDREL_TEST_ENV=${env}")
    endif()
    return()
  endif()
  set(env_property "")
  if(env)
    set(env_property ENVIRONMENT "VANDREL_TEST_ENV=${env}")
  endif()
  gtest_discover_tests(${exe}
    TEST_FILTER "${filter}"
    TEST_SUFFIX "${suffix}"
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT ${VANDREL_TEST_DISCOVERY_TIMEOUT}
    PROPERTIES ${env_property} LABELS ${label} TIMEOUT 120)
  vandrel_test_label_unbuilt(${exe})
  # After each discovery, which adds the cases again.
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${VANDREL_TEST_COSTS_SCRIPT})
endfunction()

# Test discovery stands in a test <exe>_NOT_BUILT for an executable that is not
# built; it gets the executable's label, so that `ctest -L <label>` reports it
# instead of passing on no tests.
function(vandrel_test_label_unbuilt exe)
  get_target_property(label ${exe} VANDREL_LABEL)
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${exe}_unbuilt_label.cmake)
  get_target_property(written ${exe} VANDREL_UNBUILT_LABEL)
  if(NOT written)
    file(GENERATE OUTPUT ${script} CONTENT "if(NOT EXISTS \"$<TARGET_FILE:${exe}>\")
  set_tests_properties(${exe}_NOT_BUILT PROPERTIES LABELS ${label})
endif()
")
    set_target_properties(${exe} PROPERTIES VANDREL_UNBUILT_LABEL ON)
  endif()
  # After each discovery, which may add the stand-in again.
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
endfunction()

# vandrel_test_precompiled_headers(<target> [<extra header>...])
# The test executable reuses the precompiled header of vandrel_testkit, or
# precompiles its own when it names extra headers.
function(vandrel_test_precompiled_headers target)
  if(NOT VANDREL_PRECOMPILED_HEADERS)
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  list(FILTER sources INCLUDE REGEX "\\.c$")
  if(sources)
    # The header is C++: a C file of a guest program compiles without it.
    set_source_files_properties(${sources} TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
  endif()
  if(ARGN)
    target_precompile_headers(${target} PRIVATE "$<$<COMPILE_LANGUAGE:CXX>:${VANDREL_TEST_PRECOMPILED};${ARGN}>")
  else()
    target_precompile_headers(${target} REUSE_FROM vandrel_testkit)
  endif()
endfunction()

# vandrel_test_env(<exe> <suite> VAR=value...)
# Runs the suite <suite> (whose name ends in "Env") of <exe> with the given environment.
# A list would be split on its way through test discovery, so several settings
# travel as one variable, VANDREL_TEST_ENV="A=1|B=2", which the test main sets.
function(vandrel_test_env exe suite)
  list(JOIN ARGN "|" joined)
  list(JOIN ARGN "," suffix)
  vandrel_test_register(${exe} "${suite}.*" "${joined}" "[${suffix}]" "${exe}.${suite}[${suffix}]")
endfunction()

# Each test executable with a filter and an environment, one line each, for
# scripts/test-whole.sh, which runs every one in a single process (see
# tests/CMakeLists.txt, which writes the list).
function(vandrel_test_manifest exe filter env)
  set_property(GLOBAL APPEND PROPERTY VANDREL_TEST_MANIFEST "$<TARGET_FILE:${exe}>\t${filter}\t${env}")
endfunction()
