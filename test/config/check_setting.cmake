# cmake -P check_setting.cmake <ipv4|ipv6|port|upstream|listen_address|clients> <text>
# Runs the configure-time check tavrin_check_<kind> over <text>: exit status 0
# when it accepts the text, 1 when it refuses it. The text comes as an argument
# because -D would trim its spaces.
# The policies of the project itself, which calls the same checks.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/settings_checks.cmake)
cmake_language(CALL tavrin_check_${CMAKE_ARGV3} VALUE "${CMAKE_ARGV4}")
