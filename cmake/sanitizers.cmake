# Sanitizers apply to every target, tests and third-party code included, so
# that instrumented and uninstrumented code never mix.
if(TAVRIN_SANITIZE AND TAVRIN_TSAN)
    message(FATAL_ERROR "TAVRIN_SANITIZE and TAVRIN_TSAN cannot be combined")
endif()
if(TAVRIN_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined -fno-sanitize-recover=all)
endif()
if(TAVRIN_TSAN)
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
endif()
