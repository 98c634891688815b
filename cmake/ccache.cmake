# The compiler cache: compiles go through ccache when it is installed and can write its cache.
# Where it cannot (no writable HOME, a read-only cache folder) ccache fails every compile, so the
# build then goes on without it. The check compiles an empty file through ccache at every
# configure, as the build would.
macro(kv_use_ccache)
  find_program(CCACHE_PROGRAM ccache)
  if(CCACHE_PROGRAM)
    set(kv_ccache_dir ${CMAKE_BINARY_DIR}/CMakeFiles/ccache-check)
    file(MAKE_DIRECTORY ${kv_ccache_dir})
    file(WRITE ${kv_ccache_dir}/check.c "int kv_ccache_check;\n")
    execute_process(COMMAND ${CCACHE_PROGRAM} ${CMAKE_C_COMPILER} -c check.c -o check.o
                    WORKING_DIRECTORY ${kv_ccache_dir} RESULT_VARIABLE kv_ccache_status
                    OUTPUT_QUIET ERROR_VARIABLE kv_ccache_error ERROR_STRIP_TRAILING_WHITESPACE)
    if(kv_ccache_status EQUAL 0)
      set(CMAKE_C_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
      set(CMAKE_CXX_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
    else()
      message(NOTICE "Building without the compiler cache, which cannot be written: ${kv_ccache_error}")
    endif()
  endif()
endmacro()
