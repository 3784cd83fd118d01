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
    if(NOT address MATCHES "^(::|0\\.0\\.0\\.0|::1|127\\..*)$")
        set(TAVRIN_UNIT_NETWORK_ORDER "Wants=network-online.target\nAfter=network-online.target\n")
    endif()

    if(port LESS 1024)
        # Binding a port below 1024 takes CAP_NET_BIND_SERVICE in the host's
        # user namespace, which a private one would not give.
        set(TAVRIN_UNIT_PRIVILEGES
            "CapabilityBoundingSet=CAP_NET_BIND_SERVICE\nAmbientCapabilities=CAP_NET_BIND_SERVICE\nPrivateUsers=no")
    else()
        set(TAVRIN_UNIT_PRIVILEGES "CapabilityBoundingSet=\nAmbientCapabilities=\nPrivateUsers=yes")
    endif()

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
