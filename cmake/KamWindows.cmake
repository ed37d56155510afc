# Windows targets: programs go beside the DLLs they load, and every program the build or
# CTest runs goes through cmake/kam-wine, which gives this build folder a Wine prefix of its
# own (32-bit for win32, 64-bit for win64) and keeps Wine quiet.
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)

if(CMAKE_CROSSCOMPILING)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(KAM_WINE_ARCH win64)
    set(KAM_WINE_LOADER /usr/lib/wine/wine64)
  else()
    set(KAM_WINE_ARCH win32)
    set(KAM_WINE_LOADER /usr/lib/wine/wine)
  endif()
  if(NOT EXISTS ${KAM_WINE_LOADER})
    find_program(KAM_WINE_LOADER_FOUND NAMES wine)
    if(KAM_WINE_LOADER_FOUND)
      set(KAM_WINE_LOADER ${KAM_WINE_LOADER_FOUND})
    endif()
  endif()
  find_program(KAM_WINESERVER NAMES wineserver PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
  if(NOT KAM_WINESERVER)
    set(KAM_WINESERVER wineserver)
  endif()
  set(KAM_WINE_PREFIX ${CMAKE_BINARY_DIR}/wineprefix)
  string(REPLACE "/" "\\" KAM_WINE_BINDIR "Z:${CMAKE_BINARY_DIR}/bin")
  configure_file(${CMAKE_CURRENT_LIST_DIR}/kam-wine.in ${CMAKE_BINARY_DIR}/kam-wine @ONLY
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                  WORLD_READ WORLD_EXECUTE)
  set(KAM_WINE ${CMAKE_BINARY_DIR}/kam-wine)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${KAM_WINE})
endif()

# A DLL whose exports carry plain names (KAMOpen, not KAMOpen@12 on win32), as a vendor's
# library built with a .def does, while its callers keep the __stdcall declarations.
function(kam_export_undecorated target)
  if(NOT CMAKE_SIZEOF_VOID_P EQUAL 4)
    return() # no decoration on win64
  endif()
  set(def ${CMAKE_CURRENT_BINARY_DIR}/${target}.exports.def)
  target_link_options(${target} PRIVATE -Wl,--kill-at -Wl,--output-def,${def})
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DDEF=${def} -DDLL=$<TARGET_FILE_NAME:${target}>
            -DIMPLIB=$<TARGET_LINKER_FILE:${target}> -DDLLTOOL=${CMAKE_DLLTOOL}
            -P ${PROJECT_SOURCE_DIR}/cmake/kam_undecorated_implib.cmake
    VERBATIM)
endfunction()
