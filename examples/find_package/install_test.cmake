# Installs a build into a fresh folder with `cmake --install`, builds examples/find_package
# against it as a project of its own (find_package(KamControl) through CMAKE_PREFIX_PATH
# only), runs it and checks what it prints.
#
#   cmake -DBUILD=<build> -DSOURCE=<examples/find_package> -DWORK=<scratch folder>
#         -DGENERATOR=<generator> -DCXX=<compiler> -P install_test.cmake
file(REMOVE_RECURSE "${WORK}")
set(prefix "${WORK}/prefix")
set(consumer "${WORK}/consumer")

function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what} failed (${rc})\n${out}\n${err}")
  endif()
  set(output "${out}" PARENT_SCOPE)
endfunction()

run("cmake --install" ${CMAKE_COMMAND} --install "${BUILD}" --prefix "${prefix}")
foreach(f include/kamcontrol/camera/camera.h include/kamcontrol/camsim/kamsim.h
          lib/cmake/KamControl/KamControlConfig.cmake share/doc/kamcontrol/KamCamera.md)
  if(NOT EXISTS "${prefix}/${f}")
    message(FATAL_ERROR "not installed: ${f}")
  endif()
endforeach()
# Nothing of the source tree may be needed: the consumer sees the install folder only.
run("configure the consumer" ${CMAKE_COMMAND} -S "${SOURCE}" -B "${consumer}" -G "${GENERATOR}"
    -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_BUILD_TYPE=RelWithDebInfo)
run("build the consumer" ${CMAKE_COMMAND} --build "${consumer}")
run("run the consumer" "${consumer}/kam_consumer")
message("${output}")
foreach(want "camera 00A0B1C2:00000101" "OpenCamera: 0x00000000" "frame: 0x00000000, 640 x 480, [0-9]+ bytes"
             "2 camera\\(s\\); find_package example finished")
  if(NOT output MATCHES "${want}")
    message(FATAL_ERROR "the consumer did not print \"${want}\"\n${output}")
  endif()
endforeach()
file(REMOVE_RECURSE "${WORK}")
