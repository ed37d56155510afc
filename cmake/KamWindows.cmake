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
  set(KAM_WINE_PREFIX ${CMAKE_BINARY_DIR}/wineprefix)
  string(REPLACE "/" "\\" KAM_WINE_BINDIR "Z:${CMAKE_BINARY_DIR}/bin")
  configure_file(${CMAKE_CURRENT_LIST_DIR}/kam-wine.in ${CMAKE_BINARY_DIR}/kam-wine @ONLY
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                  WORLD_READ WORLD_EXECUTE)
  set(KAM_WINE ${CMAKE_BINARY_DIR}/kam-wine)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${KAM_WINE})
endif()
