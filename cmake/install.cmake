# What `cmake --install` puts where: the relay's files, all in the component
# tavrin_dns, which is also the whole Debian package (packaging/cpack.cmake).

# Debian package names take no '_'; the documentation goes under the
# package's name, installed by cmake or by the package.
set(TAVRIN_PACKAGE_NAME tavrin-dns)
# The changelog names the maintainer too, so this comes before it is written.
set(TAVRIN_PACKAGE_CONTACT
    "tavrin_dns maintainers <maintainers@users.noreply.c-seed-64a4cacd.example>"
    CACHE STRING "Maintainer field of the Debian package")
if(NOT CMAKE_INSTALL_DOCDIR)
    set(CMAKE_INSTALL_DOCDIR "share/doc/${TAVRIN_PACKAGE_NAME}" CACHE PATH
        "Documentation, relative to the install prefix" FORCE)
endif()
include(GNUInstallDirs)

set(TAVRIN_SYSTEMD_UNIT_DIR "lib/systemd/system" CACHE STRING
    "Directory of the service unit, relative to the install prefix or absolute")

# What the unit's description and the manual page say it serves over.
if(TAVRIN_TCP)
    set(TAVRIN_TRANSPORTS "UDP and TCP")
else()
    set(TAVRIN_TRANSPORTS "UDP")
endif()

include(packaging/service_unit.cmake)
set(packaging_dir "${PROJECT_BINARY_DIR}/packaging")

install(TARGETS tavrin_dns RUNTIME DESTINATION "${CMAKE_INSTALL_SBINDIR}" COMPONENT tavrin_dns)

# The unit: the settings go in now, the executable's directory at install time.
tavrin_service_unit("${PROJECT_SOURCE_DIR}/packaging/tavrin_dns.service.in"
    "${packaging_dir}/tavrin_dns.service.in")
install(CODE "
    set(TAVRIN_UNIT_TEMPLATE \"${packaging_dir}/tavrin_dns.service.in\")
    set(TAVRIN_UNIT_OUTPUT \"${packaging_dir}/install/tavrin_dns.service\")
    set(TAVRIN_SBINDIR \"${CMAKE_INSTALL_SBINDIR}\")
    include(\"${PROJECT_SOURCE_DIR}/packaging/install_unit.cmake\")"
    COMPONENT tavrin_dns)
install(FILES "${packaging_dir}/install/tavrin_dns.service"
    DESTINATION "${TAVRIN_SYSTEMD_UNIT_DIR}" COMPONENT tavrin_dns)
tavrin_socket_unit("${PROJECT_SOURCE_DIR}/packaging/tavrin_dns.socket.in"
    "${packaging_dir}/tavrin_dns.socket")
install(FILES "${packaging_dir}/tavrin_dns.socket"
    DESTINATION "${TAVRIN_SYSTEMD_UNIT_DIR}" COMPONENT tavrin_dns)

# The manual page shows this build's settings.
if(TAVRIN_REPLACEMENT_IPV6 STREQUAL "")
    set(TAVRIN_MAN_REPLACEMENT_IPV6 "empty")
else()
    set(TAVRIN_MAN_REPLACEMENT_IPV6 "${TAVRIN_REPLACEMENT_IPV6}")
endif()
list(JOIN TAVRIN_DISALLOWED_DOMAINS ", " TAVRIN_MAN_DOMAINS)
list(JOIN TAVRIN_ALLOWED_CLIENTS ", " TAVRIN_MAN_ALLOWED_CLIENTS)
# roff prints a plain '-' as a hyphen, which a copied name must not hold; an
# interface name in the listening address's zone may have one.
string(REPLACE "-" "\\-" TAVRIN_MAN_DOMAINS "${TAVRIN_MAN_DOMAINS}")
string(REPLACE "-" "\\-" TAVRIN_MAN_LISTEN_ADDRESS "${TAVRIN_LISTEN_ADDRESS}")
foreach(kind BLOCK ALLOW)
    if(TAVRIN_${kind}_LIST_FILES)
        list(JOIN TAVRIN_${kind}_LIST_FILES ", " TAVRIN_MAN_${kind}_LISTS)
        string(REPLACE "-" "\\-" TAVRIN_MAN_${kind}_LISTS "${TAVRIN_MAN_${kind}_LISTS}")
    else()
        set(TAVRIN_MAN_${kind}_LISTS "none")
    endif()
endforeach()
# Its description follows the rule and what a disallowed name gets.
if(TAVRIN_STRICT_MATCHING)
    set(TAVRIN_MAN_MATCHING "equals one of its disallowed entries or ends with a dot and one")
else()
    set(TAVRIN_MAN_MATCHING "holds one of its disallowed entries anywhere")
endif()
if(TAVRIN_REPLACEMENT_IPV6 STREQUAL "")
    set(records "every IPv4 address record (type A)")
else()
    set(records "every IPv4 and IPv6 address record (types A and AAAA)")
endif()
if(TAVRIN_BLOCK_ADS AND TAVRIN_REDIRECT_ADS)
    set(TAVRIN_MAN_TREATMENT "the relay answers at once, without asking the upstream: a query of type A gets one A record with the replacement address")
    if(NOT TAVRIN_REPLACEMENT_IPV6 STREQUAL "")
        string(APPEND TAVRIN_MAN_TREATMENT ", AAAA one AAAA record with the IPv6 replacement")
    endif()
    string(APPEND TAVRIN_MAN_TREATMENT ", every other type NODATA.")
elseif(TAVRIN_BLOCK_ADS)
    set(TAVRIN_MAN_TREATMENT "the relay answers at once with NXDOMAIN, without asking the upstream.")
elseif(TAVRIN_REDIRECT_ADS)
    set(TAVRIN_MAN_TREATMENT "${records} in the answer section of the reply carries a replacement address instead of the real one.\nNothing is dropped: the reply keeps the upstream's header, counts and records.")
else()
    set(TAVRIN_MAN_TREATMENT "the reply passes unchanged, and the relay logs ${records} it would have replaced: a dry run.")
endif()
if(TAVRIN_BLOCK_CNAMES)
    set(TAVRIN_MAN_CNAMES "A forwarded reply whose CNAME or DNAME records have a disallowed owner or\ntarget is treated the same way; see\n.BR \"CNAME INSPECTION\" .")
    set(TAVRIN_MAN_CNAME_LIMIT "Only the answer section's CNAME and DNAME records are inspected; names in\nthe authority and additional sections are not.")
else()
    set(TAVRIN_MAN_CNAMES ".\\\" This relay decides the queried name alone.")
    set(TAVRIN_MAN_CNAME_LIMIT "Only the queried name is compared: an allowed name whose CNAME leads to a\ndisallowed one is answered unchanged, unless built with\n.BR TAVRIN_BLOCK_CNAMES .")
endif()
if(TAVRIN_MAX_IN_FLIGHT EQUAL 1)
    set(TAVRIN_MAN_SERVES "one query at a time")
    set(TAVRIN_MAN_IN_FLIGHT_LIMIT "One query at a time: a silent upstream holds every other client for up to\n2 seconds.")
else()
    set(TAVRIN_MAN_SERVES "up to ${TAVRIN_MAX_IN_FLIGHT} queries at once")
    set(TAVRIN_MAN_IN_FLIGHT_LIMIT "At most ${TAVRIN_MAX_IN_FLIGHT} queries in flight: while they are, new ones wait in the\nkernel's queues.")
endif()
configure_file("${PROJECT_SOURCE_DIR}/packaging/tavrin_dns.8.in" "${packaging_dir}/tavrin_dns.8" @ONLY)
install(FILES "${packaging_dir}/tavrin_dns.8.gz"
    DESTINATION "${CMAKE_INSTALL_MANDIR}/man8" COMPONENT tavrin_dns)

# The licence and the changelog, as Debian has them. The package is made from
# its own source tree, which makes it a native one: its version carries no
# Debian revision, and its changelog is changelog.gz.
include(packaging/debian_docs.cmake)
tavrin_debian_copyright("${PROJECT_SOURCE_DIR}/LICENSE"
    "${PROJECT_SOURCE_DIR}/packaging/debian/copyright.in" "${packaging_dir}/copyright")
install(FILES README.md "${packaging_dir}/copyright" "${packaging_dir}/changelog.gz"
    DESTINATION "${CMAKE_INSTALL_DOCDIR}" COMPONENT tavrin_dns)

# The package's version, description and changelog, made once the relay is
# linked: the version orders each rebuilt relay after the last, and the
# description counts the entries the build read (package_info.cmake).
tavrin_debian_description("${PROJECT_SOURCE_DIR}/packaging/debian/description.in"
    "${packaging_dir}/description.in")
get_cmake_property(cached CACHE_VARIABLES)
list(FILTER cached INCLUDE REGEX "^TAVRIN_")
list(SORT cached)
# Every setting, for the version's digest.
set(TAVRIN_SETTINGS_TEXT "")
foreach(variable IN LISTS cached)
    string(APPEND TAVRIN_SETTINGS_TEXT "${variable}=${${variable}}\n")
endforeach()
configure_file("${PROJECT_SOURCE_DIR}/packaging/package_settings.cmake.in"
    "${packaging_dir}/package_settings.cmake" @ONLY)
add_executable(tavrin_image_entries packaging/image_entries.cpp)
target_link_libraries(tavrin_image_entries PRIVATE tavrin_lists tavrin::warnings)
set(image "$<TARGET_PROPERTY:tavrin_dns_settings,TAVRIN_BLOCK_IMAGE>")
add_custom_command(OUTPUT "${packaging_dir}/changelog" "${packaging_dir}/package_info.cmake"
    COMMAND "${CMAKE_COMMAND}" "-DTAVRIN_PACKAGE_SETTINGS=${packaging_dir}/package_settings.cmake"
        "-DTAVRIN_IMAGE=${image}" "-DTAVRIN_ENTRIES_TOOL=$<TARGET_FILE:tavrin_image_entries>"
        -P "${PROJECT_SOURCE_DIR}/packaging/package_info.cmake"
    DEPENDS tavrin_dns tavrin_image_entries "${image}" ${TAVRIN_BLOCK_NOTICE_FILES}
        "${packaging_dir}/package_settings.cmake" "${packaging_dir}/description.in"
        "${PROJECT_SOURCE_DIR}/packaging/package_info.cmake"
        "${PROJECT_SOURCE_DIR}/packaging/debian/changelog.in"
    COMMENT "Versioning the package of this build"
    VERBATIM)

# The manual page and the changelog are installed compressed, as Debian does;
# the default build makes them.
foreach(file tavrin_dns.8 changelog)
    add_custom_command(OUTPUT "${packaging_dir}/${file}.gz"
        COMMAND gzip -9nc ${file} > ${file}.gz
        DEPENDS "${packaging_dir}/${file}"
        WORKING_DIRECTORY "${packaging_dir}"
        VERBATIM)
    list(APPEND gzipped "${packaging_dir}/${file}.gz")
endforeach()
add_custom_target(tavrin_dns_docs ALL DEPENDS ${gzipped} "${packaging_dir}/package_info.cmake")

tavrin_resolved_dropin("${PROJECT_SOURCE_DIR}/packaging/resolved.conf.in"
    "${packaging_dir}/resolved.conf")
install(FILES "${packaging_dir}/resolved.conf"
    DESTINATION "${CMAKE_INSTALL_DOCDIR}/examples/resolved.conf.d"
    RENAME tavrin_dns.conf
    COMPONENT tavrin_dns)

include(packaging/cpack.cmake)
