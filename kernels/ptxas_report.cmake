# Compiles one GPU module's device code for one architecture and keeps what
# ptxas says about it (registers, stack, spills per function) in a file.
# Called by the kernel_ptxas_reports target:
#   cmake -DNVCC=... -DSRC=... -DARCH=86 -DINCLUDES="a;b" [-DPTXAS_OPTIONS="-O1;..."]
#         -DOUT=report.txt -P ptxas_report.cmake
set(include_flags)
foreach(dir IN LISTS INCLUDES)
  list(APPEND include_flags -I${dir})
endforeach()
set(ptxas_flags -Xptxas=-v)
foreach(option IN LISTS PTXAS_OPTIONS)
  list(APPEND ptxas_flags -Xptxas=${option})
endforeach()
get_filename_component(out_dir ${OUT} DIRECTORY)
file(MAKE_DIRECTORY ${out_dir})
execute_process(
  COMMAND ${NVCC} -std=c++17 -arch=sm_${ARCH} -DQTC_DEVICE_CODE_ONLY ${include_flags} ${ptxas_flags} -cubin
          -o ${OUT}.cubin ${SRC}
  RESULT_VARIABLE rc
  OUTPUT_VARIABLE out
  ERROR_VARIABLE err)
file(WRITE ${OUT} "${out}${err}")
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nvcc failed for ${SRC} (sm_${ARCH}):\n${err}")
endif()
