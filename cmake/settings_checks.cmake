# The configure-time checks of the built-in settings. Each refuses, with a
# fatal error naming the cache variable, every text that the relay's own
# parser would refuse at run time; none of them defines anything else, so a
# script can include this file and call them (cmake -P).

include(${CMAKE_CURRENT_LIST_DIR}/address_checks.cmake)

# Sets <out> to whether <text> is dotted-quad IPv4 as inet_pton(AF_INET) takes it.
function(_tavrin_is_ipv4 out text)
    # One octet as inet_pton(AF_INET) reads it: 0 to 255, no leading zero.
    set(o "(0|[1-9][0-9]?|1[0-9][0-9]|2[0-4][0-9]|25[0-5])")
    if(text MATCHES "^${o}\\.${o}\\.${o}\\.${o}$")
        set(${out} TRUE PARENT_SCOPE)
    else()
        set(${out} FALSE PARENT_SCOPE)
    endif()
endfunction()

# Sets <out> to the number of groups in <text>, which holds groups joined by
# single colons, or is empty; to -1 when it holds anything else.
function(_tavrin_count_groups out text)
    # One to four hex digits.
    set(g "[0-9A-Fa-f]([0-9A-Fa-f]([0-9A-Fa-f][0-9A-Fa-f]?)?)?")
    if(text STREQUAL "")
        set(${out} 0 PARENT_SCOPE)
    elseif(text MATCHES "^${g}(:${g})*$")
        string(REGEX MATCHALL ":" colons "${text}")
        list(LENGTH colons count)
        math(EXPR count "${count} + 1")
        set(${out} ${count} PARENT_SCOPE)
    else()
        set(${out} -1 PARENT_SCOPE)
    endif()
endfunction()

# Sets <out> to whether <text> is an IPv6 address as inet_pton(AF_INET6) takes
# it (RFC 4291 2.2): eight groups, or fewer with one "::" standing for at
# least one zero group, the last two groups optionally written as dotted-quad
# IPv4. A zone index ("%eth0") is no part of it: only the listening address
# takes one, and its check reads it apart (address_checks.cmake).
function(_tavrin_is_ipv6 out text)
    set(${out} FALSE PARENT_SCOPE)
    if(NOT text MATCHES "^[0-9A-Fa-f:.]+$" OR text MATCHES ":::")
        return()
    endif()
    set(head "${text}")
    set(groups 8)
    if(text MATCHES "\\.")
        if(NOT text MATCHES "^(.*:)([^:]*)$")
            return()
        endif()
        set(head "${CMAKE_MATCH_1}")
        _tavrin_is_ipv4(tail_ok "${CMAKE_MATCH_2}")
        if(NOT tail_ok)
            return()
        endif()
        # The colon before the IPv4 part separates it, unless it ends a "::".
        if(NOT head MATCHES "::$")
            string(REGEX REPLACE ":$" "" head "${head}")
        endif()
        set(groups 6)
    endif()
    string(FIND "${head}" "::" gap)
    if(gap EQUAL -1)
        _tavrin_count_groups(count "${head}")
        if(count EQUAL groups)
            set(${out} TRUE PARENT_SCOPE)
        endif()
        return()
    endif()
    string(SUBSTRING "${head}" 0 ${gap} left)
    math(EXPR right_at "${gap} + 2")
    string(SUBSTRING "${head}" ${right_at} -1 right)
    if(right MATCHES "::")
        return()
    endif()
    _tavrin_count_groups(left_count "${left}")
    _tavrin_count_groups(right_count "${right}")
    if(left_count GREATER_EQUAL 0 AND right_count GREATER_EQUAL 0)
        math(EXPR count "${left_count} + ${right_count}")
        if(count LESS groups)
            set(${out} TRUE PARENT_SCOPE)
        endif()
    endif()
endfunction()

function(tavrin_check_ipv4 name value)
    _tavrin_is_ipv4(ok "${value}")
    if(NOT ok)
        message(FATAL_ERROR "${name} must be a dotted-quad IPv4 address, each part 0 to 255 "
                            "without leading zeros, got '${value}'")
    endif()
endfunction()

function(tavrin_check_ipv6 name value)
    _tavrin_is_ipv6(ok "${value}")
    if(NOT ok)
        message(FATAL_ERROR "${name} must be an IPv6 address without a zone index, got '${value}'")
    endif()
endfunction()


# A UDP port to bind: 1 to 65535 in decimal, no leading zero (the value
# becomes a C++ literal, where a leading zero would make it octal).
function(tavrin_check_port name value)
    string(LENGTH "${value}" length)
    if(NOT value MATCHES "^[1-9][0-9]*$" OR length GREATER 5 OR value GREATER 65535)
        message(FATAL_ERROR "${name} must be a port from 1 to 65535, got '${value}'")
    endif()
endfunction()

function(tavrin_check_domains name domains)
    list(LENGTH domains count)
    if(NOT count EQUAL 3)
        message(FATAL_ERROR "${name} must list exactly three domains, got ${count}: '${domains}'")
    endif()
    foreach(domain IN LISTS domains)
        # The entries are compared with decoded question names: labels joined
        # by single dots, no trailing dot, nothing a C string literal cannot hold.
        if(NOT domain MATCHES "^[A-Za-z0-9_-]+(\\.[A-Za-z0-9_-]+)*$")
            message(FATAL_ERROR "${name}: '${domain}' is not a plain domain name")
        endif()
    endforeach()
endfunction()

# CMake's own truth values, so that a misspelt one is not quietly false.
function(tavrin_check_bool name value)
    string(TOUPPER "${value}" upper)
    if(NOT upper MATCHES "^(ON|OFF|TRUE|FALSE|YES|NO|Y|N|1|0)$")
        message(FATAL_ERROR "${name} must be ON or OFF, got '${value}'")
    endif()
endfunction()

# RFC 2181 8: a TTL is 0 to 2147483647 seconds; decimal, no leading zero.
function(tavrin_check_ttl name value)
    string(LENGTH "${value}" length)
    if(NOT value MATCHES "^(0|[1-9][0-9]*)$" OR length GREATER 10 OR
       (length EQUAL 10 AND value STRGREATER "2147483647"))
        message(FATAL_ERROR "${name} must be a TTL from 0 to 2147483647 seconds, got '${value}'")
    endif()
endfunction()

function(tavrin_check_in_flight name value)
    if(NOT value MATCHES "^[1-9][0-9]?[0-9]?[0-9]?$" OR value GREATER 4096)
        message(FATAL_ERROR "${name} must be a count of queries from 1 to 4096, got '${value}'")
    endif()
endfunction()

# The cache's size and its longest TTL: decimal, without a leading zero.
function(tavrin_check_cache entries_name entries ttl_name ttl)
    string(LENGTH "${entries}" length)
    if(NOT entries MATCHES "^(0|[1-9][0-9]*)$" OR length GREATER 7 OR entries GREATER 1000000)
        message(FATAL_ERROR "${entries_name} must be a count of answers from 0 to 1000000, got '${entries}'")
    endif()
    string(LENGTH "${ttl}" length)
    if(NOT ttl MATCHES "^[1-9][0-9]*$" OR length GREATER 10 OR
       (length EQUAL 10 AND ttl STRGREATER "2147483647"))
        message(FATAL_ERROR "${ttl_name} must be a TTL from 1 to 2147483647 seconds, got '${ttl}'")
    endif()
endfunction()

# Every list must be a regular file that exists; relative paths start at
# <base>. A device or a FIFO would keep the build reading for good. The build
# reads them and stops, naming the file, when one yields no entry or is no
# list at all.
function(tavrin_check_lists name lists base)
    foreach(list IN LISTS lists)
        cmake_path(ABSOLUTE_PATH list BASE_DIRECTORY "${base}" OUTPUT_VARIABLE path)
        if(NOT EXISTS "${path}" OR IS_DIRECTORY "${path}")
            message(FATAL_ERROR "${name}: the list '${path}' does not exist or is not a file")
        endif()
        execute_process(COMMAND test -f "${path}" RESULT_VARIABLE irregular)
        if(irregular)
            message(FATAL_ERROR "${name}: the list '${path}' is not a regular file: "
                                "a device, a FIFO or a socket is never read to its end")
        endif()
    endforeach()
endfunction()

# Each notice must be a regular file this build can read: its text goes into
# the package's copyright file.
function(tavrin_check_notices name notices base)
    foreach(notice IN LISTS notices)
        cmake_path(ABSOLUTE_PATH notice BASE_DIRECTORY "${base}" OUTPUT_VARIABLE path)
        execute_process(COMMAND test -f "${path}" -a -r "${path}" RESULT_VARIABLE unreadable)
        if(unreadable)
            message(FATAL_ERROR "${name}: the notice '${path}' is not a readable regular file")
        endif()
    endforeach()
endfunction()
