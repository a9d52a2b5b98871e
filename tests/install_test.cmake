# Installs the build into a fresh prefix, checks what is there, converts the
# shipped example with the installed program, builds and runs a consumer
# project against the installed package. (tests/packaging makes the Debian
# packages.) Run with -DBUILD_DIR=... -DSOURCE_DIR=... -DWORK_DIR=... -DCXX=...
# -DLIBDIR=...
cmake_minimum_required(VERSION 3.20)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "failed (${status}): ${ARGN}\n${out}\n${err}")
  endif()
  set(run_output "${out}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

foreach(file bin/yuvconv share/man/man1/yuvconv.1.gz bin/yuvconv-check share/man/man1/yuvconv-check.1.gz
             include/yuvconv/colour_conversion.h
             include/yuvconv/yuvconv.h include/yuvconv/yuvconv_version.h
             ${LIBDIR}/libyuvconv_conversion.a ${LIBDIR}/libyuvconv.a ${LIBDIR}/libyuvconv.so
             ${LIBDIR}/libyuvconv.so.1 ${LIBDIR}/pkgconfig/yuvconv.pc
             share/yuvconv/sv/yuvconv_pkg.sv share/yuvconv/sv/yuvconv_model_pkg.sv
             ${LIBDIR}/cmake/yuvconv/yuvconvConfig.cmake
             ${LIBDIR}/cmake/yuvconv/yuvconvConfigVersion.cmake
             ${LIBDIR}/cmake/yuvconv/yuvconvTargets.cmake)
  if(NOT EXISTS ${prefix}/${file})
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()

run(${prefix}/bin/yuvconv ${SOURCE_DIR}/examples/colours.txt ${WORK_DIR}/colours.yuv)
file(READ ${WORK_DIR}/colours.yuv got)
file(READ ${SOURCE_DIR}/tests/fixtures/colours.expected want)
if(NOT got STREQUAL want)
  message(FATAL_ERROR "the installed program converted the example wrongly:\n${got}")
endif()
run(${prefix}/bin/yuvconv-check ${SOURCE_DIR}/examples/colours.txt ${WORK_DIR}/colours.yuv)
if(NOT run_output MATCHES "^[0-9]+ entries compared, 0 mismatches\n$")
  message(FATAL_ERROR "the installed checker said:\n${run_output}")
endif()

run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/consumer -B ${WORK_DIR}/consumer
    -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_CXX_COMPILER=${CXX})
run(${CMAKE_COMMAND} --build ${WORK_DIR}/consumer)
run(${WORK_DIR}/consumer/expected_values)
if(NOT run_output MATCHES "TAP\\(0.257\\) = 83" OR NOT run_output MATCHES "consumer ok")
  message(FATAL_ERROR "the consumer said:\n${run_output}")
endif()

run(${WORK_DIR}/consumer/c_interface_values)
if(NOT run_output MATCHES "c interface ok")
  message(FATAL_ERROR "the C interface consumer said:\n${run_output}")
endif()

# Packaging files go into the packages only, not into a plain install.
if(EXISTS ${prefix}/share/doc)
  message(FATAL_ERROR "a plain install wrote share/doc")
endif()
message(STATUS "installed and consumed")
