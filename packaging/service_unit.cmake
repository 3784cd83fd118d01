# tavrin_service_unit(<template> <output>) writes the unit <output> from
# <template> and the relay's settings; the directory of the executable stays
# @TAVRIN_UNIT_SBINDIR@, filled in at install time (install_unit.cmake), when
# the prefix is known.
function(tavrin_service_unit template output)
    set(address "${TAVRIN_LISTEN_ADDRESS}")
    set(port "${TAVRIN_LISTEN_PORT}")

    # Loopback, link-local and private ranges (RFC 1918, RFC 3927, RFC 4193,
    # RFC 4291), then the upstream, which must answer through the same filter.
    set(TAVRIN_UNIT_IP_ALLOW
        "127.0.0.0/8 ::1/128 169.254.0.0/16 fe80::/10 10.0.0.0/8 172.16.0.0/12 192.168.0.0/16 fc00::/7 ${TAVRIN_DNS_SERVER_IP}")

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
    if(address MATCHES ":")
        set(address "[${address}]")
    endif()
    set(TAVRIN_RESOLVED_DNS "${address}:${TAVRIN_LISTEN_PORT}")
    configure_file("${template}" "${output}" @ONLY)
endfunction()
