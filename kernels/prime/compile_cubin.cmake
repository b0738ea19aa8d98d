# Compiles the prime image to a cubin and keeps ptxas's resource report.
# cmake -DNVCC=... -DSOURCE=... -DOUTPUT=... -DREPORT=... -DINCLUDES=a|b -P compile_cubin.cmake
set(include_flags)
string(REPLACE "|" ";" include_dirs "${INCLUDES}")
foreach(dir IN LISTS include_dirs)
  list(APPEND include_flags -I${dir})
endforeach()
execute_process(
  COMMAND ${NVCC} -cubin -arch=sm_120 -O3 -Xptxas=-v ${include_flags} ${SOURCE} -o ${OUTPUT}
  RESULT_VARIABLE status
  OUTPUT_VARIABLE out
  ERROR_VARIABLE err)
file(WRITE ${REPORT} "${out}${err}")
message(STATUS "prime image (sm_120):\n${out}${err}")
if(NOT status EQUAL 0)
  message(FATAL_ERROR "nvcc failed on the prime image (${status})")
endif()
