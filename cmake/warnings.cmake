# Warnings for the project's own targets only: link tavrin::warnings privately.
add_library(tavrin_warnings INTERFACE)
add_library(tavrin::warnings ALIAS tavrin_warnings)
target_compile_options(tavrin_warnings INTERFACE
    -Wall -Wextra -Wpedantic -Wshadow)
