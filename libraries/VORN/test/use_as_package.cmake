# Builds the consumer against vorn the way another project would and checks
# what it prints.
#   cmake -DHOW=find_package|add_subdirectory -DVORN_SOURCE=<dir> -DCONSUMER_SOURCE=<dir>
#         -DWORK=<scratch dir> -DGENERATOR=<gen> -DCXX=<compiler> -DBUILD_TYPE=<type>
#         -DCXX_FLAGS=<flags> -DLINK_FLAGS=<flags> -P use_as_package.cmake
# find_package: vorn configured on its own, built and installed (component vorn)
# into a prefix first; a full install must add nothing to the component.
function(run)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(NOT result EQUAL 0)
        list(JOIN ARGN " " command)
        message(FATAL_ERROR "${command} failed (${result}):\n${out}")
    endif()
endfunction()

set(build_options -G ${GENERATOR} -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_BUILD_TYPE=${BUILD_TYPE}
    "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${LINK_FLAGS}")
file(REMOVE_RECURSE ${WORK})

if(HOW STREQUAL "find_package")
    run(${CMAKE_COMMAND} -S ${VORN_SOURCE} -B ${WORK}/vorn ${build_options} -DVORN_BUILD_TESTS=OFF)
    run(${CMAKE_COMMAND} --build ${WORK}/vorn)
    run(${CMAKE_COMMAND} --install ${WORK}/vorn --component vorn --prefix ${WORK}/prefix)
    run(${CMAKE_COMMAND} --install ${WORK}/vorn --prefix ${WORK}/full)
    file(GLOB_RECURSE component RELATIVE ${WORK}/prefix ${WORK}/prefix/*)
    file(GLOB_RECURSE full RELATIVE ${WORK}/full ${WORK}/full/*)
    if(NOT component STREQUAL full)
        message(FATAL_ERROR "Installed outside the component vorn:\n${full}\nnot\n${component}")
    endif()
    set(consumer_options -DCMAKE_PREFIX_PATH=${WORK}/prefix)
else()
    set(consumer_options -DVORN_SOURCE_DIR=${VORN_SOURCE})
endif()
run(${CMAKE_COMMAND} -S ${CONSUMER_SOURCE} -B ${WORK}/consumer ${build_options} ${consumer_options})
run(${CMAKE_COMMAND} --build ${WORK}/consumer)

execute_process(COMMAND ${WORK}/consumer/consumer RESULT_VARIABLE result OUTPUT_VARIABLE out)
if(NOT result EQUAL 0 OR NOT out STREQUAL "INFO consumer.cpp vorn::vorn through ${HOW}\n")
    message(FATAL_ERROR "The consumer printed (${result}):\n${out}")
endif()
# -rdynamic comes with vorn::vorn: the frame of main is named.
execute_process(COMMAND ${WORK}/consumer/consumer check RESULT_VARIABLE result OUTPUT_VARIABLE out)
if(NOT result EQUAL 1 OR NOT out MATCHES "The assertion 'argc == 1' has failed"
        OR NOT out MATCHES "consumer in main\n")
    message(FATAL_ERROR "The consumer's failed check printed (${result}):\n${out}")
endif()
