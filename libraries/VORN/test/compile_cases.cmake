# Compiles SOURCE once per case, with the case's name defined: each case in
# PASS must compile, each in FAIL must be refused with a message that matches
# REFUSAL. PASS and FAIL are lists separated by spaces.
#   cmake -DCXX=<compiler> -DINCLUDE=<vorn's include dir> -DSOURCE=<file> -DPASS=<cases>
#         -DFAIL=<cases> -DREFUSAL=<regex> [-DFLAGS=<flags>] -P compile_cases.cmake
cmake_minimum_required(VERSION 3.25)
separate_arguments(pass UNIX_COMMAND "${PASS}")
separate_arguments(fail UNIX_COMMAND "${FAIL}")
separate_arguments(flags UNIX_COMMAND "${FLAGS}")
foreach(case IN LISTS pass fail)
    execute_process(
        COMMAND "${CXX}" -std=c++20 -fsyntax-only ${flags} "-I${INCLUDE}" -D${case} "${SOURCE}"
        RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(case IN_LIST pass)
        if(NOT result EQUAL 0)
            message(FATAL_ERROR "${case} does not compile:\n${output}")
        endif()
    elseif(result EQUAL 0)
        message(FATAL_ERROR "${case} compiles")
    elseif(NOT output MATCHES "${REFUSAL}")
        message(FATAL_ERROR "${case} is refused, but not by a match of '${REFUSAL}':\n${output}")
    endif()
endforeach()
