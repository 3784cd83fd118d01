# Warnings for the project's own targets only: link tavrin::warnings privately.
option(TAVRIN_WERROR "Treat the project's warnings as errors" OFF)
add_library(tavrin_warnings INTERFACE)
add_library(tavrin::warnings ALIAS tavrin_warnings)
target_compile_options(tavrin_warnings INTERFACE -Wall -Wextra -Wpedantic -Wshadow)
if(TAVRIN_WERROR)
    target_compile_options(tavrin_warnings INTERFACE -Werror)
    # GCC's note that ThreadSanitizer cannot see the atomic fences in asio's
    # headers stays a warning: the relay drives asio from one thread.
    if(TAVRIN_TSAN AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        target_compile_options(tavrin_warnings INTERFACE -Wno-error=tsan)
    endif()
endif()
