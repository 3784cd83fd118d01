# Run at install time with TAVRIN_UNIT_TEMPLATE, TAVRIN_UNIT_OUTPUT and
# TAVRIN_SBINDIR set: writes the unit whose ExecStart names the executable
# under the prefix installed to now, which `cmake --install --prefix` and the
# package's /usr may make another than the configured one.
set(TAVRIN_UNIT_SBINDIR "${TAVRIN_SBINDIR}")
if(NOT IS_ABSOLUTE "${TAVRIN_UNIT_SBINDIR}")
    set(TAVRIN_UNIT_SBINDIR "${CMAKE_INSTALL_PREFIX}/${TAVRIN_UNIT_SBINDIR}")
endif()
configure_file("${TAVRIN_UNIT_TEMPLATE}" "${TAVRIN_UNIT_OUTPUT}" @ONLY)
