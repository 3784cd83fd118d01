find_package(GTest REQUIRED)
include(GoogleTest)

# tavrin_add_test(<name> SOURCES <files...> [LIBS <targets...>])
# One executable per area, each test registered with CTest on its own.
function(tavrin_add_test name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest_main tavrin::warnings)
    gtest_discover_tests(${name} TEST_PREFIX "${name}." DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
endfunction()
