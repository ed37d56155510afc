# Runs the Windows examples as a user would, under this build's Wine: registers
# KamControl.DLL with regsvr32, runs each VBScript example with cscript and the C++ hosts,
# and checks that each ran to its end (a script that stops on an error still exits 0).
#
#   cmake -DWINE=<build>/kam-wine -DBIN=<build>/bin -DSCRIPTS=<examples/win>
#         [-DWINESERVER=wineserver -DPREFIX=<build>/wineprefix] -P run_examples.cmake
foreach(var WINE BIN SCRIPTS)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "${var} is not set")
  endif()
endforeach()

# Output goes to files: Wine's server, started by the first program, inherits the output
# handles and would hold a pipe open for seconds after each program ends.
set(log "${BIN}/examples.log")

function(windows_path out path)
  string(REPLACE "/" "\\" p "Z:${path}")
  set(${out} "${p}" PARENT_SCOPE)
endfunction()

windows_path(dll "${BIN}/KamControl.DLL")
execute_process(COMMAND "${WINE}" regsvr32 /s "${dll}" RESULT_VARIABLE rc OUTPUT_FILE "${log}" ERROR_FILE "${log}.err")
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "regsvr32 KamControl.DLL: ${rc}")
endif()

file(GLOB scripts "${SCRIPTS}/*.vbs" "${SCRIPTS}/*.js")
list(SORT scripts)
foreach(script ${scripts})
  get_filename_component(name "${script}" NAME)
  windows_path(wscript "${script}")
  execute_process(COMMAND "${WINE}" cscript //nologo "${wscript}"
                  RESULT_VARIABLE rc OUTPUT_FILE "${log}" ERROR_FILE "${log}.err" TIMEOUT 120)
  file(READ "${log}" out)
  file(READ "${log}.err" err)
  message("---- ${name}\n${out}")
  if(NOT rc EQUAL 0 OR NOT out MATCHES "example finished" OR out MATCHES "expected ")
    message(FATAL_ERROR "${name} did not run to its end (exit ${rc})\n${err}")
  endif()
endforeach()

windows_path(frame "${BIN}/example_frame.bmp")
file(REMOVE "${BIN}/example_frame.bmp")
execute_process(COMMAND "${WINE}" "${BIN}/grab_bmp.exe" "${frame}" RESULT_VARIABLE rc OUTPUT_FILE "${log}"
                ERROR_FILE "${log}.err" TIMEOUT 120)
file(READ "${log}" out)
file(READ "${log}.err" err)
message("---- grab_bmp\n${out}")
file(SIZE "${BIN}/example_frame.bmp" size)
if(NOT rc EQUAL 0 OR size LESS 100000)
  message(FATAL_ERROR "grab_bmp: exit ${rc}, ${size} bytes\n${err}")
endif()

execute_process(COMMAND "${WINE}" "${BIN}/bus_events.exe" RESULT_VARIABLE rc OUTPUT_FILE "${log}"
                ERROR_FILE "${log}.err" TIMEOUT 120)
file(READ "${log}" out)
file(READ "${log}.err" err)
message("---- bus_events\n${out}")
if(NOT rc EQUAL 0 OR NOT out MATCHES "OnBusReset received")
  message(FATAL_ERROR "bus_events: exit ${rc}\n${err}")
endif()

execute_process(COMMAND "${WINE}" "${BIN}/early_bound.exe" RESULT_VARIABLE rc OUTPUT_FILE "${log}"
                ERROR_FILE "${log}.err" TIMEOUT 120)
file(READ "${log}" out)
file(READ "${log}.err" err)
message("---- early_bound\n${out}")
if(NOT rc EQUAL 0 OR NOT out MATCHES "early-bound example finished" OR NOT out MATCHES "image: 320 x 240"
   OR NOT out MATCHES "frame: 320 x 240" OR out MATCHES "unexpected")
  message(FATAL_ERROR "early_bound: exit ${rc}\n${err}")
endif()

# The scripting host leaves a desktop without a display running in the prefix for a while;
# a test after this one that needs windows on its own display would attach to it.
if(DEFINED WINESERVER AND DEFINED PREFIX)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env WINEPREFIX=${PREFIX} ${WINESERVER} -w TIMEOUT 60)
endif()
