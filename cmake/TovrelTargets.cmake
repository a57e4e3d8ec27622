# Helpers shared by every subsystem: one static library per folder under src/,
# one test executable per tests/<subsystem>/tst_<Type>.cpp.

set(TOVREL_WARNINGS -Wall -Wextra -Wshadow -Wnon-virtual-dtor -Woverloaded-virtual -Wsuggest-override)
set(TOVREL_DEFINES QT_NO_KEYWORDS QT_NO_FOREACH QT_USE_QSTRINGBUILDER QT_NO_URL_CAST_FROM_STRING)

function(tovrel_apply_defaults target)
    target_compile_options(${target} PRIVATE ${TOVREL_WARNINGS})
    target_compile_definitions(${target} PRIVATE ${TOVREL_DEFINES})
endfunction()

# tovrel_add_subsystem(<name> [EXCLUDE <regex>] [LINK <targets>...])
# Builds every .cpp of the calling folder into the static library tovrel_<name>; files whose path
# matches EXCLUDE are left out (a folder that also holds a second library, such as its widgets).
function(tovrel_add_subsystem name)
    cmake_parse_arguments(ARG "" "EXCLUDE" "LINK" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp"
                                        "${CMAKE_CURRENT_SOURCE_DIR}/*.h"
                                        "${CMAKE_CURRENT_SOURCE_DIR}/*.qrc")
    if(ARG_EXCLUDE)
        list(FILTER sources EXCLUDE REGEX "${ARG_EXCLUDE}")
    endif()
    add_library(tovrel_${name} STATIC ${sources})
    target_include_directories(tovrel_${name} PUBLIC "${PROJECT_SOURCE_DIR}/src")
    target_link_libraries(tovrel_${name} PUBLIC ${ARG_LINK})
    tovrel_apply_defaults(tovrel_${name})
endfunction()

# tovrel_add_tests(<subsystem> LINK <targets>...)
# Every tests/<subsystem>/tst_*.cpp becomes one QtTest executable registered with CTest.
function(tovrel_add_tests subsystem)
    cmake_parse_arguments(ARG "" "" "LINK" ${ARGN})
    file(GLOB tests CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/${subsystem}/tst_*.cpp")
    foreach(source ${tests})
        get_filename_component(test_name ${source} NAME_WE)
        add_executable(${test_name} ${source})
        set_target_properties(${test_name} PROPERTIES
            RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/tests/bin")
        target_link_libraries(${test_name} PRIVATE tovrel_testsupport Qt6::Test ${ARG_LINK})
        tovrel_apply_defaults(${test_name})
        add_test(NAME ${subsystem}.${test_name} COMMAND ${test_name})
        set_tests_properties(${subsystem}.${test_name} PROPERTIES
            LABELS ${subsystem}
            TIMEOUT 300
            ENVIRONMENT "QT_QPA_PLATFORM=offscreen;TOVREL_TESTING=1")
    endforeach()
endfunction()

# tovrel_link_into_executables(<library>)
# Links <library> into every program defined in the calling folder and the folders below it, those
# added later by anyone included: call it once every folder has been added.
function(tovrel_link_into_executables library)
    set(folders "${CMAKE_CURRENT_SOURCE_DIR}")
    while(folders)
        list(POP_FRONT folders folder)
        get_property(targets DIRECTORY "${folder}" PROPERTY BUILDSYSTEM_TARGETS)
        foreach(target IN LISTS targets)
            get_target_property(type ${target} TYPE)
            if(type STREQUAL "EXECUTABLE")
                target_link_libraries(${target} PRIVATE ${library})
            endif()
        endforeach()
        get_property(subfolders DIRECTORY "${folder}" PROPERTY SUBDIRECTORIES)
        list(APPEND folders ${subfolders})
    endwhile()
endfunction()
