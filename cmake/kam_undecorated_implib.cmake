# Rewrites a 32-bit DLL's import library after the DLL was linked with --kill-at: ld's own
# import library names the exports undecorated, but callers compiled against the __stdcall
# declarations ask for name@n. dlltool -k gives symbols with @n whose import names are plain.
#
# Arguments: DEF (written by ld's --output-def), DLL (file name only), IMPLIB, DLLTOOL.
file(STRINGS "${DEF}" lines)
set(out "LIBRARY \"${DLL}\"\nEXPORTS\n")
foreach(line IN LISTS lines)
  # "    name = name@n @ordinal" for stdcall functions, "    name @ordinal" for others.
  if(line MATCHES "^[ \t]+([A-Za-z0-9_]+) = ([A-Za-z0-9_]+@[0-9]+)")
    string(APPEND out "    ${CMAKE_MATCH_2}\n")
  elseif(line MATCHES "^[ \t]+([A-Za-z0-9_@]+)")
    string(APPEND out "    ${CMAKE_MATCH_1}\n")
  endif()
endforeach()
set(decorated "${DEF}.decorated")
file(WRITE "${decorated}" "${out}")
execute_process(COMMAND "${DLLTOOL}" -k -d "${decorated}" -D "${DLL}" -l "${IMPLIB}"
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "dlltool failed (${rc})")
endif()
