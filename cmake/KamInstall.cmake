# What `cmake --install` puts in place.
#
# Native build: the headers of the camera, bus and platform layers and of the simulated
# library under include/kamcontrol, the static libraries under lib, and a package
# configuration (lib/cmake/KamControl) for find_package(KamControl) with the targets
# KamControl::camera, KamControl::bus, KamControl::platform and KamControl::sim.
# Windows build: KamControl.DLL, KAM.dll and KamView under bin, the interface header and
# GUIDs under include. Both: the manual under share/doc/kamcontrol.
include(GNUInstallDirs)
include(${CMAKE_CURRENT_LIST_DIR}/KamVersion.cmake)

install(DIRECTORY ${CMAKE_SOURCE_DIR}/docs/ DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/kamcontrol
        FILES_MATCHING PATTERN "*.md")

if(WIN32)
  install(FILES $<TARGET_FILE:KamControl> $<TARGET_FILE:kamsim> $<TARGET_FILE:kamview>
          DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${CMAKE_BINARY_DIR}/typelib/KamControl_h.h ${CMAKE_BINARY_DIR}/typelib/KamControl_i.c
          DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
  return()
endif()

# The layers keep their folder names, so that their includes of each other hold.
foreach(dir camlib camera bus platform camsim)
  install(DIRECTORY ${CMAKE_SOURCE_DIR}/${dir} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/kamcontrol
          FILES_MATCHING PATTERN "*.h")
endforeach()
install(TARGETS kam_platform kamsim ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})

set(KAM_PLATFORM_LIBRARY ${CMAKE_STATIC_LIBRARY_PREFIX}kam_platform${CMAKE_STATIC_LIBRARY_SUFFIX})
set(KAM_SIM_LIBRARY ${CMAKE_STATIC_LIBRARY_PREFIX}kamsim${CMAKE_STATIC_LIBRARY_SUFFIX})
set(KAM_INSTALL_LIBDIR ${CMAKE_INSTALL_LIBDIR})
set(KAM_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR})
set(config_dir ${CMAKE_BINARY_DIR}/package)
configure_file(${CMAKE_CURRENT_LIST_DIR}/KamControlConfig.cmake.in ${config_dir}/KamControlConfig.cmake @ONLY)
include(CMakePackageConfigHelpers)
write_basic_package_version_file(${config_dir}/KamControlConfigVersion.cmake VERSION ${KAM_VERSION}
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${config_dir}/KamControlConfig.cmake ${config_dir}/KamControlConfigVersion.cmake
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/KamControl)

# An out-of-tree project built against a fresh install with find_package(KamControl). The
# libraries of an instrumented build would need the same instrumentation in the consumer.
if(NOT KAM_SANITIZE AND NOT KAM_BUILD_FUZZ)
  add_test(NAME native.install_find_package
           COMMAND ${CMAKE_COMMAND} -DBUILD=${CMAKE_BINARY_DIR} -DSOURCE=${CMAKE_SOURCE_DIR}/examples/find_package
                   -DWORK=${CMAKE_BINARY_DIR}/install_test -DGENERATOR=${CMAKE_GENERATOR}
                   -DCXX=${CMAKE_CXX_COMPILER} -P ${CMAKE_SOURCE_DIR}/examples/find_package/install_test.cmake)
  set_tests_properties(native.install_find_package PROPERTIES TIMEOUT 300)
endif()
