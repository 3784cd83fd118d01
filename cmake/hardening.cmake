# The hardening Debian builds its packages with (dpkg-buildflags with
# hardening=+all): a strong stack protector, checked string and memory calls,
# refused format strings, a read-only relocation table bound at start, and a
# position-independent executable. For every target, so that vorn's code in
# the relay is hardened too. Sanitizer and fuzz builds go without: their
# runtimes replace those checks, and _FORTIFY_SOURCE hides calls from them.
if(TAVRIN_SANITIZE OR TAVRIN_TSAN OR TAVRIN_BUILD_FUZZ)
    return()
endif()

include(CheckPIESupported)
check_pie_supported()
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

add_compile_options(-fstack-protector-strong -Wformat -Werror=format-security)
# glibc checks the calls only in an optimised build and warns in any other.
add_compile_definitions($<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>)
add_link_options(-Wl,-z,relro -Wl,-z,now)
