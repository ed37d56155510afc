# Runs widl for the type library alone. With the event interface before the first dual
# interface, widl 8.0 imports stdole2 twice (its implicit IDispatch base, then the dual's) and
# warns of a duplicate GUID for stdole2 and for IDispatch: the very base record that
# kam_tlbwriter replaces. Those two lines are dropped; anything else widl says is passed on.
#
# Arguments: WIDL (command and options, a list), OUTPUT, IDL.
execute_process(COMMAND ${WIDL} -t -T ${OUTPUT} ${IDL}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
string(REGEX REPLACE "warning: duplicate uuid {00020430-0000-0000-c000-000000000046}\n?" "" err "${err}")
string(REGEX REPLACE "warning: duplicate uuid {00020400-0000-0000-c000-000000000046}\n?" "" err "${err}")
if(NOT out STREQUAL "" OR NOT err STREQUAL "")
  message(NOTICE "${out}${err}")
endif()
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "widl failed (${rc})")
endif()
