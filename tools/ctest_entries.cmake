# Writes the ctest entries of one GoogleTest program, run after the program links:
#   cmake -D PROGRAM=... -D NAME=... -D OUTPUT=... -D GROUP=suite|test -D LABELS=... -D WORKDIR=...
#         -D ENVIRONMENT=... -P ctest_entries.cmake
# GROUP=test registers every test alone ("Suite.Test"). GROUP=suite registers one entry per suite,
# "NAME:Suite", run with --gtest_filter=Suite.*: each entry is a process, and starting a
# sanitized test program costs more than most of its tests.
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND "${PROGRAM}" --gtest_list_tests OUTPUT_VARIABLE listing RESULT_VARIABLE result
                TIMEOUT 60)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --gtest_list_tests failed (${result}):\n${listing}")
endif()

# The "  # GetParam() = ..." notes go first: they may hold brackets, which would keep the lines
# below from splitting into a list.
string(REGEX REPLACE "  #[^\n]*" "" listing "${listing}")
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(entries "")
set(suite "")
function(add_entry name filter)
  string(APPEND entries "add_test([==[${name}]==] [==[${PROGRAM}]==] [==[--gtest_filter=${filter}]==])\n")
  string(APPEND entries "set_tests_properties([==[${name}]==] PROPERTIES WORKING_DIRECTORY [==[${WORKDIR}]==] LABELS [==[${LABELS}]==] ENVIRONMENT [==[${ENVIRONMENT}]==])\n")
  set(entries "${entries}" PARENT_SCOPE)
endfunction()
foreach(line IN LISTS lines)
  # A suite line: "Suite." at the margin.
  if(line MATCHES "^([^ ][^ ]*)\\.$")
    set(suite "${CMAKE_MATCH_1}")
    if(GROUP STREQUAL "suite")
      add_entry("${NAME}:${suite}" "${suite}.*")
    endif()
  # A test line: "  Test".
  elseif(GROUP STREQUAL "test" AND suite AND line MATCHES "^  ([^ ]+)$")
    add_entry("${suite}.${CMAKE_MATCH_1}" "${suite}.${CMAKE_MATCH_1}")
  endif()
endforeach()
file(WRITE "${OUTPUT}" "${entries}")
