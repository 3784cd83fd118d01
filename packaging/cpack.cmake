# The Debian package, made by `cpack -G DEB` in a built tree: the component
# tavrin_dns only, so none of vorn's headers, library or CMake files.

set(CPACK_PACKAGE_NAME "${TAVRIN_PACKAGE_NAME}")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_CONTACT "${TAVRIN_PACKAGE_CONTACT}")
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL tavrin_dns)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The unit's dynamic user has a name only through systemd's NSS module.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libnss-systemd")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "systemd-resolved, bind9-dnsutils")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "filtering DNS relay
tavrin_dns forwards each DNS query it receives on UDP to one upstream resolver
and answers with the upstream's reply, in which the IPv4 addresses of names
containing a disallowed domain are replaced. Its settings are fixed when it is
built. A hardened systemd unit runs it, serving only loopback, link-local and
private networks.")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    "${CMAKE_CURRENT_LIST_DIR}/debian/postinst"
    "${CMAKE_CURRENT_LIST_DIR}/debian/prerm"
    "${CMAKE_CURRENT_LIST_DIR}/debian/postrm")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
