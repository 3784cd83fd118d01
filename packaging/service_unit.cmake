# Whether <address> belongs to one interface: neither a wildcard nor loopback.
function(_tavrin_of_one_interface out address)
    if(address MATCHES "^(::|0\\.0\\.0\\.0|::1|127\\..*)$")
        set(${out} FALSE PARENT_SCOPE)
    else()
        set(${out} TRUE PARENT_SCOPE)
    endif()
endfunction()

# tavrin_service_unit(<template> <output>) writes the unit <output> from
# <template> and the relay's settings; the directory of the executable stays
# @TAVRIN_UNIT_SBINDIR@, filled in at install time (install_unit.cmake), when
# the prefix is known.
function(tavrin_service_unit template output)
    set(address "${TAVRIN_LISTEN_ADDRESS}")
    set(port "${TAVRIN_LISTEN_PORT}")

    # The clients the relay serves, then the upstream, which must answer
    # through the same filter; "any" lets every address through.
    if(TAVRIN_ALLOWED_CLIENTS STREQUAL "any")
        set(TAVRIN_UNIT_IP_ALLOW "any")
    else()
        list(JOIN TAVRIN_ALLOWED_CLIENTS " " TAVRIN_UNIT_IP_ALLOW)
        string(APPEND TAVRIN_UNIT_IP_ALLOW " ${TAVRIN_DNS_SERVER_IP}")
    endif()

    # An address of one interface can be bound only once the network has it.
    set(TAVRIN_UNIT_NETWORK_ORDER "")
    _tavrin_of_one_interface(one "${address}")
    if(one)
        set(TAVRIN_UNIT_NETWORK_ORDER "Wants=network-online.target\nAfter=network-online.target\n")
    endif()

    # No capability at any port: below 1024 the socket unit binds the port
    # and the service needs it (binding one takes CAP_NET_BIND_SERVICE in the
    # host's user namespace, which a private one would not give); above, the
    # relay binds its own unless that unit was started.
    set(TAVRIN_UNIT_PRIVILEGES "CapabilityBoundingSet=\nAmbientCapabilities=\nPrivateUsers=yes")
    set(TAVRIN_UNIT_SOCKET_ORDER "")
    set(TAVRIN_UNIT_ALSO "")
    if(port LESS 1024)
        set(TAVRIN_UNIT_SOCKET_ORDER "Requires=tavrin_dns.socket\nAfter=tavrin_dns.socket\n")
        set(TAVRIN_UNIT_ALSO "Also=tavrin_dns.socket\n")
    endif()

    # Descriptors at most: 128 TCP connections and the one accepted before
    # the oldest is closed, one upstream socket per query in flight, and 13
    # fixed ones (standard input, output and error, the two reopened without
    # blocking, the wake pipe's two ends, epoll, the UDP socket, the TCP
    # listener, the notification socket, two /proc reads after a failed
    # bind); twice that, for what libc and vorn may open.
    set(in_flight 1)
    if(DEFINED TAVRIN_MAX_IN_FLIGHT)
        set(in_flight "${TAVRIN_MAX_IN_FLIGHT}")
    endif()
    math(EXPR TAVRIN_UNIT_NOFILE "2 * (128 + 1 + ${in_flight} + 13)")

    set(TAVRIN_UNIT_SBINDIR "@TAVRIN_UNIT_SBINDIR@")
    configure_file("${template}" "${output}" @ONLY)
endfunction()

# tavrin_resolved_dropin(<template> <output>) writes the example drop-in that
# points systemd-resolved at the relay's address and port.
function(tavrin_resolved_dropin template output)
    set(address "${TAVRIN_LISTEN_ADDRESS}")
    if(address STREQUAL "::" OR address STREQUAL "0.0.0.0")
        set(address "127.0.0.1")
    endif()
    # resolved reads a link-local address's interface after the port:
    # [fe80::1]:5555%eth0.
    set(zone "")
    if(address MATCHES "^(.*)(%.*)$")
        set(address "${CMAKE_MATCH_1}")
        set(zone "${CMAKE_MATCH_2}")
    endif()
    if(address MATCHES ":")
        set(address "[${address}]")
    endif()
    set(TAVRIN_RESOLVED_DNS "${address}:${TAVRIN_LISTEN_PORT}${zone}")
    configure_file("${template}" "${output}" @ONLY)
endfunction()

# tavrin_socket_unit(<template> <output>) writes the socket unit that binds
# the relay's address and port for it: UDP, and TCP when the relay serves it.
function(tavrin_socket_unit template output)
    set(address "${TAVRIN_LISTEN_ADDRESS}")
    # A link-local address is bound on the interface its zone names.
    set(TAVRIN_SOCKET_OPTIONS "")
    if(address MATCHES "^(.*)%(.*)$")
        set(address "${CMAKE_MATCH_1}")
        string(APPEND TAVRIN_SOCKET_OPTIONS "BindToDevice=${CMAKE_MATCH_2}\n")
    endif()
    # An address of one interface, bound before the network has it: the
    # socket unit starts early in the boot.
    _tavrin_of_one_interface(one "${address}")
    if(one)
        string(APPEND TAVRIN_SOCKET_OPTIONS "FreeBind=yes\n")
    endif()
    if(address MATCHES ":")
        set(address "[${address}]")
    endif()
    set(TAVRIN_SOCKET_LISTEN "ListenDatagram=${address}:${TAVRIN_LISTEN_PORT}")
    if(TAVRIN_TCP)
        string(APPEND TAVRIN_SOCKET_LISTEN "\nListenStream=${address}:${TAVRIN_LISTEN_PORT}")
    endif()
    configure_file("${template}" "${output}" @ONLY)
endfunction()
