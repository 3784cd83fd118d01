# Included by cpack: the version and description the build wrote once it had
# linked the relay and counted its entries (package_info.cmake).
if(NOT EXISTS "${CPACK_TAVRIN_PACKAGE_INFO}")
    message(FATAL_ERROR "${CPACK_TAVRIN_PACKAGE_INFO} is missing: build the tree (cmake --build) first")
endif()
include("${CPACK_TAVRIN_PACKAGE_INFO}")
