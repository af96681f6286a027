# Runs a test executable's cases in one process, its environment suites (names
# ending in "Env") among them but without their environment, as someone running
# the executable by hand would. Those suites may fail; every other suite must
# pass, and the run must end: a suite that leaves state behind when it fails
# shows as a crash or a failure of a later suite.
# cmake -DEXE=<executable> -DFILTER=<gtest filter> -P env_suites_whole.cmake
execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=VANDREL_TEST_ENV ${EXE} --gtest_filter=${FILTER}
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 300)
if(NOT status MATCHES "^[01]$")
  message(FATAL_ERROR "the run did not end normally (${status}):\n${out}\n${err}")
endif()
if(NOT out MATCHES "test suites? ran")
  message(FATAL_ERROR "the run ended early:\n${out}\n${err}")
endif()
string(REGEX MATCHALL "\\[  FAILED  \\] [A-Za-z0-9_]+\\.[A-Za-z0-9_]+ \\(" failed "${out}")
foreach(line ${failed})
  string(REGEX REPLACE "^\\[  FAILED  \\] ([A-Za-z0-9_]+)\\..*" "\\1" suite "${line}")
  if(NOT suite MATCHES "Env$")
    message(FATAL_ERROR "${line} failed after the environment suites:\n${out}")
  endif()
endforeach()
