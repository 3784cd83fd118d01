# The relay reads nothing at run time: where it listens, its upstream, its
# replacement addresses and disallowed domains are fixed when the project is
# configured.
set(TAVRIN_LISTEN_ADDRESS "::" CACHE STRING
    "Address the relay serves on: :: for every interface, IPv4 and IPv6; 127.0.0.1 or ::1 for the local host only")
set(TAVRIN_LISTEN_PORT "5555" CACHE STRING "Port the relay serves on, over UDP and, with TAVRIN_TCP, TCP")
option(TAVRIN_TCP "Serve DNS over TCP as well, on the same address and port" ON)
set(TAVRIN_DNS_SERVER_IP "1.1.1.1" CACHE STRING
    "IPv4 address of the upstream recursive resolver (UDP port 53)")
# The defaults also make the build whose log the README shows.
set(TAVRIN_DEFAULT_REPLACEMENT_IP "0.0.0.0")
set(TAVRIN_DEFAULT_DISALLOWED_DOMAINS "doubleclick.net;googlesyndication.com;google-analytics.com")
set(TAVRIN_REPLACEMENT_IP "${TAVRIN_DEFAULT_REPLACEMENT_IP}" CACHE STRING
    "IPv4 address written into every A record of a disallowed name")
set(TAVRIN_REPLACEMENT_IPV6 "" CACHE STRING
    "IPv6 address written into every AAAA record of a disallowed name; empty: AAAA records pass unchanged")
set(TAVRIN_DISALLOWED_DOMAINS "${TAVRIN_DEFAULT_DISALLOWED_DOMAINS}"
    CACHE STRING "The three disallowed domains, as a CMake list")
# Loopback, link-local and private ranges (RFC 1122, RFC 4291, RFC 3927,
# RFC 1918, RFC 4193): local networks only, so that the relay is no open
# resolver even where the unit's address filter is not applied.
set(TAVRIN_DEFAULT_ALLOWED_CLIENTS
    "127.0.0.0/8;::1/128;169.254.0.0/16;fe80::/10;10.0.0.0/8;172.16.0.0/12;192.168.0.0/16;fc00::/7")
set(TAVRIN_ALLOWED_CLIENTS "${TAVRIN_DEFAULT_ALLOWED_CLIENTS}" CACHE STRING
    "Client prefixes served, as a CMake list of CIDR prefixes; any alone serves every client")
set(TAVRIN_BLOCK_LISTS "" CACHE STRING
    "Block list files (hosts, bare names, ||name^ lines) whose names join the disallowed domains, as a CMake list; relative paths start at the source tree")
set(TAVRIN_BLOCK_LIST_NOTICES "" CACHE STRING
    "Licence or notice files of the block lists, whose texts the package's copyright file carries, as a CMake list; relative paths start at the source tree")
set(TAVRIN_ALLOW_LISTS "" CACHE STRING
    "Allow list files, in the formats of the block lists, whose names (and under the label rule their subdomains) are never blocked, as a CMake list; relative paths start at the source tree")
option(TAVRIN_STRICT_MATCHING "Match an entry at a label boundary only, not anywhere in the name" OFF)
option(TAVRIN_BLOCK_ADS "Answer a query for a disallowed name at once, never asking the upstream" OFF)
option(TAVRIN_REDIRECT_ADS
    "Give disallowed names the replacement addresses (off: NXDOMAIN with TAVRIN_BLOCK_ADS, a dry run without)" ON)
option(TAVRIN_BLOCK_CNAMES
    "Treat a forwarded answer whose CNAME or DNAME records have a disallowed owner or target as a disallowed name's (off: the question alone decides)" OFF)
set(TAVRIN_BLOCKED_TTL "60" CACHE STRING "TTL in seconds of the record in a local answer")
set(TAVRIN_MAX_IN_FLIGHT "1" CACHE STRING
    "Queries forwarded at once, 1 to 4096; 1 serves one query at a time")
set(TAVRIN_CACHE_ENTRIES "0" CACHE STRING
    "Answers kept for their TTL, 0 to 1000000; 0 keeps none and asks the upstream every time")
set(TAVRIN_CACHE_MAX_TTL "86400" CACHE STRING
    "The longest a kept answer is served, in seconds, 1 to 2147483647")
option(TAVRIN_CACHE_SERVE_STALE
    "Serve a kept answer up to a day past its TTL when the upstream fails, instead of SERVFAIL" OFF)

include(${CMAKE_CURRENT_LIST_DIR}/settings_checks.cmake)

tavrin_check_listen_address(TAVRIN_LISTEN_ADDRESS "${TAVRIN_LISTEN_ADDRESS}")
tavrin_check_port(TAVRIN_LISTEN_PORT "${TAVRIN_LISTEN_PORT}")
tavrin_check_upstream(TAVRIN_DNS_SERVER_IP "${TAVRIN_DNS_SERVER_IP}")
tavrin_check_own_upstream(TAVRIN_LISTEN_ADDRESS "${TAVRIN_LISTEN_ADDRESS}"
    TAVRIN_LISTEN_PORT "${TAVRIN_LISTEN_PORT}" TAVRIN_DNS_SERVER_IP "${TAVRIN_DNS_SERVER_IP}")
tavrin_check_ipv4(TAVRIN_REPLACEMENT_IP "${TAVRIN_REPLACEMENT_IP}")
if(NOT TAVRIN_REPLACEMENT_IPV6 STREQUAL "")
    tavrin_check_ipv6(TAVRIN_REPLACEMENT_IPV6 "${TAVRIN_REPLACEMENT_IPV6}")
endif()
tavrin_check_domains(TAVRIN_DISALLOWED_DOMAINS "${TAVRIN_DISALLOWED_DOMAINS}")
tavrin_check_clients(TAVRIN_ALLOWED_CLIENTS "${TAVRIN_ALLOWED_CLIENTS}")
foreach(flag TAVRIN_STRICT_MATCHING TAVRIN_BLOCK_ADS TAVRIN_REDIRECT_ADS TAVRIN_BLOCK_CNAMES)
    tavrin_check_bool(${flag} "${${flag}}")
endforeach()
tavrin_check_ttl(TAVRIN_BLOCKED_TTL "${TAVRIN_BLOCKED_TTL}")
tavrin_check_in_flight(TAVRIN_MAX_IN_FLIGHT "${TAVRIN_MAX_IN_FLIGHT}")
tavrin_check_cache(TAVRIN_CACHE_ENTRIES "${TAVRIN_CACHE_ENTRIES}"
    TAVRIN_CACHE_MAX_TTL "${TAVRIN_CACHE_MAX_TTL}")
tavrin_check_bool(TAVRIN_CACHE_SERVE_STALE "${TAVRIN_CACHE_SERVE_STALE}")
tavrin_check_notices(TAVRIN_BLOCK_LIST_NOTICES "${TAVRIN_BLOCK_LIST_NOTICES}" "${PROJECT_SOURCE_DIR}")
# Sets <out> to the paths of <lists>, relative ones from the source tree.
function(_tavrin_list_files out lists)
    set(files)
    foreach(list IN LISTS lists)
        cmake_path(ABSOLUTE_PATH list BASE_DIRECTORY "${PROJECT_SOURCE_DIR}" OUTPUT_VARIABLE path)
        list(APPEND files "${path}")
    endforeach()
    set(${out} "${files}" PARENT_SCOPE)
endfunction()

# Their absolute paths, in TAVRIN_BLOCK_LIST_FILES, TAVRIN_ALLOW_LIST_FILES and
# TAVRIN_BLOCK_NOTICE_FILES.
foreach(kind BLOCK ALLOW)
    tavrin_check_lists(TAVRIN_${kind}_LISTS "${TAVRIN_${kind}_LISTS}" "${PROJECT_SOURCE_DIR}")
    _tavrin_list_files(TAVRIN_${kind}_LIST_FILES "${TAVRIN_${kind}_LISTS}")
endforeach()
_tavrin_list_files(TAVRIN_BLOCK_NOTICE_FILES "${TAVRIN_BLOCK_LIST_NOTICES}")

# tavrin_settings(<target> LISTEN_ADDRESS <ip> LISTEN_PORT <port>
#                 UPSTREAM <ip> REPLACEMENT <ip> [REPLACEMENT_IPV6 <ip>]
#                 [TCP ON|OFF] DOMAINS <d1> <d2> <d3> [ALLOWED_CLIENTS <prefix>...]
#                 [BLOCK_LISTS <list>...] [ALLOW_LISTS <list>...]
#                 [STRICT_MATCHING <bool>] [BLOCK_ADS <bool>] [REDIRECT_ADS <bool>]
#                 [BLOCK_CNAMES <bool>] [BLOCKED_TTL <seconds>] [MAX_IN_FLIGHT <count>]
#                 [CACHE_ENTRIES <count>] [CACHE_MAX_TTL <seconds>]
#                 [CACHE_SERVE_STALE <bool>])
# makes an object library that defines the built-in settings for one build of
# the relay, its matcher image included: the build reads the lists into it
# (the target <target>_image), again whenever one changes. Relative list
# paths start at the source tree, and the image names each list as it is
# given here. Without REPLACEMENT_IPV6, or with it empty, AAAA records pass
# unchanged; without ALLOWED_CLIENTS it serves the default
# local networks. Without TCP, or with it ON, it serves TCP as well as UDP.
# The block list settings default as their cache variables.
function(tavrin_settings target)
    set(one_value LISTEN_ADDRESS LISTEN_PORT UPSTREAM REPLACEMENT REPLACEMENT_IPV6 TCP
        STRICT_MATCHING BLOCK_ADS REDIRECT_ADS BLOCK_CNAMES BLOCKED_TTL MAX_IN_FLIGHT
        CACHE_ENTRIES CACHE_MAX_TTL CACHE_SERVE_STALE)
    cmake_parse_arguments(ARG "" "${one_value}" "DOMAINS;ALLOWED_CLIENTS;BLOCK_LISTS;ALLOW_LISTS"
        ${ARGN})
    foreach(required LISTEN_ADDRESS LISTEN_PORT UPSTREAM REPLACEMENT DOMAINS)
        if(NOT DEFINED ARG_${required})
            message(FATAL_ERROR "tavrin_settings(${target}): ${required} is missing")
        endif()
    endforeach()
    set(optional STRICT_MATCHING BLOCK_ADS REDIRECT_ADS BLOCK_CNAMES BLOCKED_TTL MAX_IN_FLIGHT
        CACHE_ENTRIES CACHE_MAX_TTL CACHE_SERVE_STALE)
    set(defaults OFF OFF ON OFF 60 1 0 86400 OFF)
    foreach(setting default IN ZIP_LISTS optional defaults)
        if(NOT DEFINED ARG_${setting})
            set(ARG_${setting} ${default})
        endif()
    endforeach()
    foreach(setting IN LISTS one_value)
        set(TAVRIN_SETTING_${setting} "${ARG_${setting}}")
    endforeach()
    if(NOT DEFINED ARG_TCP OR ARG_TCP)
        set(TAVRIN_SETTING_TCP true)
    else()
        set(TAVRIN_SETTING_TCP false)
    endif()
    foreach(flag STRICT_MATCHING BLOCK_ADS REDIRECT_ADS BLOCK_CNAMES CACHE_SERVE_STALE)
        if(ARG_${flag})
            set(TAVRIN_SETTING_${flag} true)
        else()
            set(TAVRIN_SETTING_${flag} false)
        endif()
    endforeach()
    list(JOIN ARG_DOMAINS "\", \"" TAVRIN_SETTING_DOMAINS)
    set(TAVRIN_SETTING_DOMAINS "\"${TAVRIN_SETTING_DOMAINS}\"")
    if(NOT DEFINED ARG_ALLOWED_CLIENTS)
        set(ARG_ALLOWED_CLIENTS "${TAVRIN_DEFAULT_ALLOWED_CLIENTS}")
    endif()
    list(JOIN ARG_ALLOWED_CLIENTS "\", \"" TAVRIN_SETTING_ALLOWED_CLIENTS)
    set(TAVRIN_SETTING_ALLOWED_CLIENTS "\"${TAVRIN_SETTING_ALLOWED_CLIENTS}\"")
    set(dir "${CMAKE_CURRENT_BINARY_DIR}/${target}")
    configure_file("${PROJECT_SOURCE_DIR}/src/config/settings_values.inc.in" "${dir}/settings_values.inc" @ONLY)

    # The matcher image: the built-in entries and the lists, read by a host
    # program and linked in as it is (block_image.cpp.in).
    set(TAVRIN_BLOCK_IMAGE_FILE "${dir}/block_image.bin")
    set(rule substring)
    if(ARG_STRICT_MATCHING)
        set(rule label)
    endif()
    set(entries)
    foreach(domain IN LISTS ARG_DOMAINS)
        list(APPEND entries --entry "${domain}")
    endforeach()
    foreach(list IN LISTS ARG_ALLOW_LISTS)
        list(APPEND entries --allow "${list}")
    endforeach()
    set(lists ${ARG_BLOCK_LISTS} ${ARG_ALLOW_LISTS})
    _tavrin_list_files(files "${lists}")
    # Run in the source tree, where relative paths start.
    add_custom_command(OUTPUT "${TAVRIN_BLOCK_IMAGE_FILE}"
        COMMAND tavrin_block_image --rule ${rule} --output "${TAVRIN_BLOCK_IMAGE_FILE}"
                ${entries} -- ${ARG_BLOCK_LISTS}
        DEPENDS tavrin_block_image ${files}
        WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
        COMMENT "Reading the block lists of ${target}"
        VERBATIM)
    # A target of its own: reading the lists waits for the tool alone, not
    # for what the settings link.
    add_custom_target(${target}_image DEPENDS "${TAVRIN_BLOCK_IMAGE_FILE}")
    configure_file("${PROJECT_SOURCE_DIR}/src/config/block_image.cpp.in" "${dir}/block_image.cpp" @ONLY)
    set_source_files_properties("${dir}/block_image.cpp" PROPERTIES
        OBJECT_DEPENDS "${TAVRIN_BLOCK_IMAGE_FILE}")
    add_library(${target} OBJECT "${PROJECT_SOURCE_DIR}/src/config/settings.cpp" "${dir}/block_image.cpp")
    # For the package's description, which counts the image's entries.
    set_target_properties(${target} PROPERTIES TAVRIN_BLOCK_IMAGE "${TAVRIN_BLOCK_IMAGE_FILE}")
    target_include_directories(${target} PRIVATE "${dir}")
    target_link_libraries(${target} PRIVATE tavrin_config tavrin::warnings)
    add_dependencies(${target} ${target}_image)
endfunction()

# The build the tests run: upstream on loopback, fixed names they can rely on.
set(TAVRIN_TEST_REPLACEMENT_IP "127.1.2.3")
set(TAVRIN_TEST_DISALLOWED_DOMAINS "blocked.example;ads.test;tracking.invalid")
