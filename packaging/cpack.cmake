# The Debian package, made by `cpack -G DEB` in a built tree: the component
# tavrin_dns only, so none of vorn's headers, library or CMake files.

set(CPACK_PACKAGE_NAME "${TAVRIN_PACKAGE_NAME}")
# The build writes the version and description cpack uses (cpack_project.cmake).
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_TAVRIN_PACKAGE_INFO "${PROJECT_BINARY_DIR}/packaging/package_info.cmake")
set(CPACK_PROJECT_CONFIG_FILE "${CMAKE_CURRENT_LIST_DIR}/cpack_project.cmake")
set(CPACK_PACKAGE_CONTACT "${TAVRIN_PACKAGE_CONTACT}")
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL tavrin_dns)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_STRIP_FILES ON)

# One name for every build, so that the command that installs it stays the
# same; the version in it orders the builds.
execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE architecture
    OUTPUT_STRIP_TRAILING_WHITESPACE)
set(CPACK_DEBIAN_FILE_NAME "${TAVRIN_PACKAGE_NAME}_${architecture}.deb")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The unit's dynamic user has a name only through systemd's NSS module.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libnss-systemd")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "systemd-resolved, bind9-dnsutils")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    "${CMAKE_CURRENT_LIST_DIR}/debian/postinst"
    "${CMAKE_CURRENT_LIST_DIR}/debian/prerm"
    "${CMAKE_CURRENT_LIST_DIR}/debian/postrm")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
