# The relay reads nothing at run time: its upstream, replacement address and
# disallowed domains are fixed when the project is configured.
set(TAVRIN_DNS_SERVER_IP "1.1.1.1" CACHE STRING
    "IPv4 address of the upstream recursive resolver (UDP port 53)")
set(TAVRIN_REPLACEMENT_IP "0.0.0.0" CACHE STRING
    "IPv4 address written into every A record of a disallowed name")
set(TAVRIN_DISALLOWED_DOMAINS "doubleclick.net;googlesyndication.com;google-analytics.com"
    CACHE STRING "The three disallowed domains, as a CMake list")

include(${CMAKE_CURRENT_LIST_DIR}/settings_checks.cmake)

tavrin_check_ipv4(TAVRIN_DNS_SERVER_IP "${TAVRIN_DNS_SERVER_IP}")
tavrin_check_ipv4(TAVRIN_REPLACEMENT_IP "${TAVRIN_REPLACEMENT_IP}")
tavrin_check_domains(TAVRIN_DISALLOWED_DOMAINS "${TAVRIN_DISALLOWED_DOMAINS}")

# tavrin_settings(<target> UPSTREAM <ip> REPLACEMENT <ip> DOMAINS <d1> <d2> <d3>)
# makes an object library that defines the built-in settings for one build of
# the relay.
function(tavrin_settings target)
    cmake_parse_arguments(ARG "" "UPSTREAM;REPLACEMENT" "DOMAINS" ${ARGN})
    set(TAVRIN_SETTING_UPSTREAM "${ARG_UPSTREAM}")
    set(TAVRIN_SETTING_REPLACEMENT "${ARG_REPLACEMENT}")
    list(JOIN ARG_DOMAINS "\", \"" TAVRIN_SETTING_DOMAINS)
    set(TAVRIN_SETTING_DOMAINS "\"${TAVRIN_SETTING_DOMAINS}\"")
    set(dir "${CMAKE_CURRENT_BINARY_DIR}/${target}")
    configure_file("${PROJECT_SOURCE_DIR}/src/settings_values.inc.in" "${dir}/settings_values.inc" @ONLY)
    add_library(${target} OBJECT "${PROJECT_SOURCE_DIR}/src/settings.cpp")
    target_include_directories(${target} PRIVATE "${dir}")
    target_link_libraries(${target} PRIVATE tavrin_dns_core tavrin::warnings)
endfunction()

# The build the tests run: upstream on loopback, fixed names they can rely on.
set(TAVRIN_TEST_REPLACEMENT_IP "127.1.2.3")
set(TAVRIN_TEST_DISALLOWED_DOMAINS "blocked.example;ads.test;tracking.invalid")
