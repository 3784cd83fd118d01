# The configure-time checks that go past an address's spelling: which
# addresses the relay can ask, listen on and serve. Like settings_checks.cmake,
# which includes this file, they define nothing but functions.

# Sets <out> to the numbers that the hex groups of <text> ("1:ab:0", or
# empty) stand for.
function(_tavrin_hex_values out text)
    set(values "")
    if(NOT text STREQUAL "")
        string(REPLACE ":" ";" groups "${text}")
        foreach(group IN LISTS groups)
            math(EXPR value "0x${group}")
            list(APPEND values ${value})
        endforeach()
    endif()
    set(${out} "${values}" PARENT_SCOPE)
endfunction()

# Sets <out> to the eight 16-bit groups of the IPv6 address <text> (one that
# _tavrin_is_ipv6 accepts) as numbers, the most significant first.
function(_tavrin_ipv6_groups out text)
    set(head "${text}")
    set(tail "")
    if(text MATCHES "^(.*:)([0-9]+)\\.([0-9]+)\\.([0-9]+)\\.([0-9]+)$")
        set(head "${CMAKE_MATCH_1}")
        math(EXPR high "${CMAKE_MATCH_2} * 256 + ${CMAKE_MATCH_3}")
        math(EXPR low "${CMAKE_MATCH_4} * 256 + ${CMAKE_MATCH_5}")
        set(tail ${high} ${low})
        if(NOT head MATCHES "::$")
            string(REGEX REPLACE ":$" "" head "${head}")
        endif()
    endif()
    string(FIND "${head}" "::" gap)
    if(gap EQUAL -1)
        _tavrin_hex_values(groups "${head}")
    else()
        string(SUBSTRING "${head}" 0 ${gap} left)
        math(EXPR right_at "${gap} + 2")
        string(SUBSTRING "${head}" ${right_at} -1 right)
        _tavrin_hex_values(groups "${left}")
        _tavrin_hex_values(right_groups "${right}")
        list(LENGTH groups left_count)
        list(LENGTH right_groups right_count)
        list(LENGTH tail tail_count)
        # "::" stands for at least one zero group.
        math(EXPR zeros "8 - ${left_count} - ${right_count} - ${tail_count}")
        foreach(i RANGE 1 ${zeros})
            list(APPEND groups 0)
        endforeach()
        list(APPEND groups ${right_groups})
    endif()
    list(APPEND groups ${tail})
    set(${out} "${groups}" PARENT_SCOPE)
endfunction()

# Sets <out> to the octets of the IPv4 address <text>, or of the one in the
# IPv4-mapped IPv6 address <text> (::ffff:a.b.c.d), as a list; empty for any
# other IPv6 address.
function(_tavrin_ipv4_octets out text)
    _tavrin_is_ipv4(v4 "${text}")
    if(v4)
        string(REPLACE "." ";" octets "${text}")
        set(${out} "${octets}" PARENT_SCOPE)
        return()
    endif()
    _tavrin_ipv6_groups(groups "${text}")
    list(SUBLIST groups 0 6 top)
    set(${out} "" PARENT_SCOPE)
    if(top STREQUAL "0;0;0;0;0;65535")
        list(GET groups 6 high)
        list(GET groups 7 low)
        math(EXPR a "${high} >> 8")
        math(EXPR b "${high} & 255")
        math(EXPR c "${low} >> 8")
        math(EXPR d "${low} & 255")
        set(${out} "${a};${b};${c};${d}" PARENT_SCOPE)
    endif()
endfunction()

# Sets <out> to whether the listening address <text> (no zone) takes IPv4
# datagrams for every address: 0.0.0.0, ::ffff:0.0.0.0, and "::", which takes
# IPv4 as well unless the system sets IPv6 sockets apart.
function(_tavrin_takes_every_ipv4 out text)
    _tavrin_ipv4_octets(octets "${text}")
    set(every FALSE)
    if(octets STREQUAL "0;0;0;0")
        set(every TRUE)
    elseif(octets STREQUAL "")
        _tavrin_ipv6_groups(groups "${text}")
        if(groups STREQUAL "0;0;0;0;0;0;0;0")
            set(every TRUE)
        endif()
    endif()
    set(${out} ${every} PARENT_SCOPE)
endfunction()

# The upstream: an IPv4 address of one host. Addresses in 0.0.0.0/8 other
# than 0.0.0.0 pass: Linux routes them as any other once a network has them.
function(tavrin_check_upstream name value)
    tavrin_check_ipv4(${name} "${value}")
    string(REGEX MATCH "^[0-9]+" first "${value}")
    set(why "")
    if(value STREQUAL "0.0.0.0")
        set(why "it is no host's address, and Linux delivers a datagram sent there to this machine")
    elseif(value STREQUAL "255.255.255.255")
        string(CONCAT why "the broadcast address reaches every host of the link, and a socket "
                          "may not send there unless it asks to")
    elseif(first GREATER_EQUAL 224 AND first LESS 240)
        string(CONCAT why "224.0.0.0/4 holds multicast groups, whose members answer from "
                          "addresses of their own")
    endif()
    if(NOT why STREQUAL "")
        message(FATAL_ERROR "${name} must be the address of one resolver, got '${value}': ${why}")
    endif()
endfunction()

# An interface name in a zone, as Linux allows one (at most 15 characters,
# none of them '/', ':' or white space, not "." or ".."), printable ASCII,
# without the characters that the build carries badly: '%' (the zone's own
# separator, and a pattern to Linux), ';' (a CMake list), '"' and '\' (a C
# string), '#' (the resolver example's server name). All digits would read
# as an interface index, which differs from machine to machine.
function(_tavrin_check_zone name value zone)
    string(LENGTH "${zone}" length)
    set(bad FALSE)
    if(length EQUAL 0 OR length GREATER 15 OR NOT zone MATCHES "^[!-~]+$" OR
       zone MATCHES "^(\\.|\\.\\.|[0-9]+)$")
        set(bad TRUE)
    endif()
    foreach(at RANGE 0 6)
        string(SUBSTRING "/:%;\"\\#" ${at} 1 refused)
        string(FIND "${zone}" "${refused}" found)
        if(NOT found EQUAL -1)
            set(bad TRUE)
        endif()
    endforeach()
    if(bad)
        message(FATAL_ERROR "${name}: the zone of '${value}' must be the name of a network "
                            "interface: 1 to 15 printable characters, none of / : % ; \" \\ # "
                            "and not all digits, got '${zone}'")
    endif()
endfunction()

# The listening address: IPv4 or IPv6; a link-local IPv6 address (fe80::/10)
# with the zone of its interface ("fe80::1%eth0"), which it needs to be bound,
# and no other address with one; no multicast group nor broadcast address.
function(tavrin_check_listen_address name value)
    string(FIND "${value}" "%" zone_at)
    set(address "${value}")
    if(NOT zone_at EQUAL -1)
        string(SUBSTRING "${value}" 0 ${zone_at} address)
        math(EXPR zone_at "${zone_at} + 1")
        string(SUBSTRING "${value}" ${zone_at} -1 zone)
    endif()
    _tavrin_is_ipv4(v4 "${address}")
    _tavrin_is_ipv6(v6 "${address}")
    if(NOT v4 AND NOT v6)
        message(FATAL_ERROR "${name} must be an IPv4 or IPv6 address, got '${value}'")
    endif()
    set(link_local FALSE)
    if(v6)
        _tavrin_ipv6_groups(groups "${address}")
        list(GET groups 0 first)
        math(EXPR top_ten_bits "${first} & 65472")
        if(first GREATER_EQUAL 65280)
            message(FATAL_ERROR "${name} must be an address of this machine, got '${value}': "
                                "a multicast group (ff00::/8) is none")
        elseif(top_ten_bits EQUAL 65152)
            set(link_local TRUE)
        endif()
    endif()
    _tavrin_ipv4_octets(octets "${address}")
    string(REGEX MATCH "^[0-9]+" first "${octets}")
    if(octets STREQUAL "255;255;255;255")
        message(FATAL_ERROR "${name} must be an address of this machine, got '${value}': "
                            "a socket bound to the broadcast address takes broadcasts alone")
    elseif(first GREATER_EQUAL 224 AND first LESS 240)
        message(FATAL_ERROR "${name} must be an address of this machine, got '${value}': "
                            "a multicast group (224.0.0.0/4) is none")
    endif()
    if(link_local AND zone_at EQUAL -1)
        message(FATAL_ERROR "${name} '${value}' is link-local (fe80::/10): every interface may "
                            "have it, so it needs the zone of its own, as in '${value}%eth0'")
    elseif(NOT link_local AND NOT zone_at EQUAL -1)
        message(FATAL_ERROR "${name}: only a link-local IPv6 address (fe80::/10) takes a zone, "
                            "got '${value}'")
    elseif(link_local)
        _tavrin_check_zone(${name} "${value}" "${zone}")
    endif()
endfunction()

# The relay must not be its own upstream: on port 53, the upstream may be
# neither the listening address nor, with "::" or 0.0.0.0, an address of
# 127.0.0.0/8, which is always this machine's own.
function(tavrin_check_own_upstream listen_name listen port_name port upstream_name upstream)
    if(NOT port EQUAL 53)
        return()
    endif()
    string(REGEX REPLACE "%.*" "" listen_address "${listen}")
    _tavrin_ipv4_octets(octets "${listen_address}")
    string(REPLACE ";" "." listen_ipv4 "${octets}")
    _tavrin_takes_every_ipv4(every "${listen_address}")
    if(listen_ipv4 STREQUAL upstream OR (every AND upstream MATCHES "^127\\."))
        message(FATAL_ERROR "${upstream_name} '${upstream}' is the relay itself: it listens on "
                            "${listen_name} '${listen}', ${port_name} 53, where it would ask "
                            "its upstream; give another upstream or another port")
    endif()
endfunction()

# The clients served: a CMake list of prefixes ("10.0.0.0/8", "fe80::/10",
# no zone), each address's bits past its length zero, IPv4 clients as IPv4
# prefixes; or "any" alone.
function(tavrin_check_clients name prefixes)
    list(LENGTH prefixes count)
    if(count EQUAL 0)
        message(FATAL_ERROR "${name} lists no client prefix: give some, or 'any' for every client")
    endif()
    if(NOT count EQUAL 1 AND "any" IN_LIST prefixes)
        message(FATAL_ERROR "${name}: 'any' stands alone, got '${prefixes}'")
    endif()
    foreach(entry IN LISTS prefixes)
        if(entry STREQUAL "any")
            continue()
        endif()
        set(length "")
        set(address "${entry}")
        if(entry MATCHES "^([^/]*)/(0|[1-9][0-9]?[0-9]?)$")
            set(address "${CMAKE_MATCH_1}")
            set(length "${CMAKE_MATCH_2}")
        endif()
        _tavrin_is_ipv4(v4 "${address}")
        _tavrin_is_ipv6(v6 "${address}")
        if(length STREQUAL "" OR NOT (v4 OR v6))
            message(FATAL_ERROR "${name}: '${entry}' is no prefix: an IPv4 or IPv6 address, "
                                "'/' and a length, as in 192.168.0.0/16 or fd00::/8")
        endif()
        if(v4)
            string(REPLACE "." ";" units "${address}")
            set(width 8)
            set(bits 32)
        else()
            _tavrin_ipv6_groups(units "${address}")
            set(width 16)
            set(bits 128)
            _tavrin_ipv4_octets(octets "${address}")
            if(NOT octets STREQUAL "")
                message(FATAL_ERROR "${name}: '${entry}' is IPv4-mapped; IPv4 clients count by "
                                    "their IPv4 address: write it as an IPv4 prefix")
            endif()
        endif()
        if(length GREATER bits)
            message(FATAL_ERROR "${name}: the length of '${entry}' must be 0 to ${bits}")
        endif()
        set(start 0)
        foreach(unit IN LISTS units)
            math(EXPR kept "${length} - ${start}")
            if(kept LESS width)
                if(kept LESS 0)
                    set(kept 0)
                endif()
                math(EXPR host_bits "${unit} & ((1 << (${width} - ${kept})) - 1)")
                if(NOT host_bits EQUAL 0)
                    message(FATAL_ERROR "${name}: '${entry}' has bits set past its length; "
                                        "the prefix is written with them zero")
                endif()
            endif()
            math(EXPR start "${start} + ${width}")
        endforeach()
    endforeach()
endfunction()
