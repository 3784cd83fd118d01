# What `cmake --install` puts where: the relay's files, all in the component
# tavrin_dns, which is also the whole Debian package (packaging/cpack.cmake).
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

# The manual page shows this build's settings; installed compressed, as Debian does.
if(TAVRIN_REPLACEMENT_IPV6 STREQUAL "")
    set(TAVRIN_MAN_REPLACEMENT_IPV6 "empty")
else()
    set(TAVRIN_MAN_REPLACEMENT_IPV6 "${TAVRIN_REPLACEMENT_IPV6}")
endif()
list(JOIN TAVRIN_DISALLOWED_DOMAINS ", " TAVRIN_MAN_DOMAINS)
# roff prints a plain '-' as a hyphen, which a copied name must not hold.
string(REPLACE "-" "\\-" TAVRIN_MAN_DOMAINS "${TAVRIN_MAN_DOMAINS}")
configure_file("${PROJECT_SOURCE_DIR}/packaging/tavrin_dns.8.in" "${packaging_dir}/tavrin_dns.8" @ONLY)
add_custom_command(OUTPUT "${packaging_dir}/tavrin_dns.8.gz"
    COMMAND gzip -9nc tavrin_dns.8 > tavrin_dns.8.gz
    DEPENDS "${packaging_dir}/tavrin_dns.8"
    WORKING_DIRECTORY "${packaging_dir}"
    VERBATIM)
add_custom_target(tavrin_dns_man DEPENDS "${packaging_dir}/tavrin_dns.8.gz")
# Building the relay alone is enough to install it.
add_dependencies(tavrin_dns tavrin_dns_man)
install(FILES "${packaging_dir}/tavrin_dns.8.gz"
    DESTINATION "${CMAKE_INSTALL_MANDIR}/man8" COMPONENT tavrin_dns)

install(FILES README.md DESTINATION "${CMAKE_INSTALL_DOCDIR}" COMPONENT tavrin_dns)
tavrin_resolved_dropin("${PROJECT_SOURCE_DIR}/packaging/resolved.conf.in"
    "${packaging_dir}/resolved.conf")
install(FILES "${packaging_dir}/resolved.conf"
    DESTINATION "${CMAKE_INSTALL_DOCDIR}/examples/resolved.conf.d"
    RENAME tavrin_dns.conf
    COMPONENT tavrin_dns)

include(packaging/cpack.cmake)
