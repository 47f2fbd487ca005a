# Run at build time (cmake -P) after a test program is linked: lists its tests
# and writes the CTest file that registers them, one test per suite (one
# process runs the suite's cases in turn), or one per case for the suites named
# in PER_CASE and for a suite of one case.
#   PROGRAM    the test program
#   LABEL      the label of each test (the program's name)
#   WORKDIR    the folder the tests run in
#   PER_CASE   suites run one process per case, each with the CTest cost of
#              its tests: "Suite=cost,Suite=cost" (30 when left out)
#   PER_SUITE  OFF: every suite one process per case
#   SERIAL     suites whose tests run alone: "Suite,Suite"
#   CTEST_FILE the file written
cmake_minimum_required(VERSION 3.16)

execute_process(COMMAND "${PROGRAM}" --gtest_list_tests
  WORKING_DIRECTORY "${WORKDIR}" TIMEOUT 60
  OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(REMOVE "${CTEST_FILE}")
  message(FATAL_ERROR "${PROGRAM} --gtest_list_tests failed (${status}):\n${listing}\n${errors}")
endif()

# "Suite=cost,Suite=cost": the names and their tests' costs.
string(REPLACE "," ";" named "${PER_CASE}")
set(per_case "")
foreach(entry IN LISTS named)
  string(REGEX REPLACE "=([0-9]+)$" "" suite "${entry}")
  string(MAKE_C_IDENTIFIER "${suite}" key)
  set(cost_${key} 30)
  if(entry MATCHES "=([0-9]+)$")
    set(cost_${key} ${CMAKE_MATCH_1})
  endif()
  list(APPEND per_case "${suite}")
endforeach()
string(REPLACE "," ";" serial "${SERIAL}")
# The suites in their program's order, each with its cases.
set(suites "")
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
foreach(line IN LISTS lines)
  # "Suite." or "Prefix/Suite.  # TypeParam = ..."; a case is indented and may
  # carry "  # GetParam() = ...".
  if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
    set(suite "${CMAKE_MATCH_1}")
    string(MAKE_C_IDENTIFIER "${suite}" key)
    list(APPEND suites "${suite}")
    set(cases_${key} "")
  elseif(line MATCHES "^  ([^ ]+)( .*)?$" AND DEFINED suite)
    list(APPEND cases_${key} "${CMAKE_MATCH_1}")
  endif()
endforeach()

set(script "")
macro(register name filter cases)
  string(APPEND script
    "add_test([==[${name}]==] [==[${PROGRAM}]==] [==[--gtest_filter=${filter}]==])\n"
    "set_tests_properties([==[${name}]==] PROPERTIES WORKING_DIRECTORY [==[${WORKDIR}]==]"
    " LABELS [==[${LABEL}]==] ENVIRONMENT [==[QT_QPA_PLATFORM=offscreen]==] COST ${cases})\n")
  if(suite IN_LIST serial)
    string(APPEND script "set_tests_properties([==[${name}]==] PROPERTIES RUN_SERIAL TRUE)\n")
  endif()
endmacro()
foreach(suite IN LISTS suites)
  string(MAKE_C_IDENTIFIER "${suite}" key)
  list(LENGTH cases_${key} count)
  list(FIND per_case "${suite}" listed)
  if(count EQUAL 1 OR NOT listed EQUAL -1 OR NOT PER_SUITE)
    # CTest starts the costliest first. The suites named case by case take
    # seconds a case and are given a cost above any suite's, so they start
    # first; a program run case by case fills in among the suites.
    set(cost 1)
    if(NOT listed EQUAL -1)
      set(cost ${cost_${key}})
    elseif(NOT PER_SUITE)
      set(cost 3)
    endif()
    foreach(case IN LISTS cases_${key})
      register("${suite}.${case}" "${suite}.${case}" ${cost})
      # A case that skips shows as skipped; in a suite's process the other
      # cases' results decide.
      string(APPEND script
        "set_tests_properties([==[${suite}.${case}]==] PROPERTIES SKIP_REGULAR_EXPRESSION [==[\\[  SKIPPED \\]]==])\n")
      if(case MATCHES "^DISABLED_" OR suite MATCHES "^DISABLED_|/DISABLED_")
        string(APPEND script "set_tests_properties([==[${suite}.${case}]==] PROPERTIES DISABLED TRUE)\n")
      endif()
    endforeach()
  else()
    # The suite's name is the test's; the failing cases are named in its output.
    register("${suite}" "${suite}.*" ${count})
    if(suite MATCHES "^DISABLED_|/DISABLED_")
      string(APPEND script "set_tests_properties([==[${suite}]==] PROPERTIES DISABLED TRUE)\n")
    endif()
  endif()
endforeach()
file(WRITE "${CTEST_FILE}" "${script}")
