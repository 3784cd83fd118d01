# Compiles SOURCE once per kind of format given to VORN_LOG; only the literal
# may compile, and the others must fail in the macro.
#   cmake -DCXX=<compiler> -DINCLUDE=<vorn's include dir> -DSOURCE=<file> -P log_format_literal.cmake
foreach(kind LITERAL POINTER STRING)
    execute_process(
        COMMAND "${CXX}" -std=c++20 -fsyntax-only "-I${INCLUDE}" -DVORN_FORMAT_${kind} "${SOURCE}"
        RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(kind STREQUAL "LITERAL")
        if(NOT result EQUAL 0)
            message(FATAL_ERROR "A literal format does not compile:\n${output}")
        endif()
    elseif(result EQUAL 0)
        message(FATAL_ERROR "A ${kind} format compiles")
    elseif(NOT output MATCHES "VORN_LOG")
        message(FATAL_ERROR "A ${kind} format fails, but not in VORN_LOG:\n${output}")
    endif()
endforeach()
