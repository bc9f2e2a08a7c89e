# Helpers that give every target of ours the same flags.

# Warnings for our own code only; imported targets come in as system headers.
function(sq_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
    if(SQ_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
endfunction()

# sq_include_root(TARGET FOLDER): TARGET's headers are reached as "FOLDER/x.h" through an include
# root of its own, a folder in the build tree holding one link to the source folder. Only targets
# that link TARGET see that root, so an include against the declared dependencies fails to build.
function(sq_include_root target folder)
    set(root ${CMAKE_BINARY_DIR}/include/${target})
    get_filename_component(parent ${root}/${folder} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    if(NOT EXISTS ${root}/${folder})
        file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
    endif()
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY")
        target_include_directories(${target} INTERFACE ${root})
    else()
        target_include_directories(${target} PUBLIC ${root})
    endif()
endfunction()

# sq_include_file(TARGET FILE): one header (a path from the source root) under TARGET's own
# include root, for an interface that a layer below its folder's library may use.
function(sq_include_file target file)
    set(root ${CMAKE_BINARY_DIR}/include/${target})
    get_filename_component(parent ${root}/${file} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    if(NOT EXISTS ${root}/${file})
        file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${file} ${root}/${file} SYMBOLIC)
    endif()
    target_include_directories(${target} INTERFACE ${root})
endfunction()

# Heavy headers shared by most translation units, precompiled once (sq_pch) and reused by every
# library and executable of ours; the test suites reuse one with GoogleTest added (sq_test_pch).
set(SQ_PCH_HEADERS
    <string> <string_view> <vector> <memory> <functional> <optional> <chrono>
    <unordered_map> <map> <algorithm> <fmt/format.h> <nlohmann/json.hpp>)

# sq_use_pch(TARGET [PCH]): TARGET compiles with the shared precompiled header PCH (sq_pch).
function(sq_use_pch target)
    set(pch sq_pch)
    if(ARGC GREATER 1)
        set(pch ${ARGV1})
    endif()
    set_target_properties(${target} PROPERTIES PRECOMPILE_HEADERS_REUSE_FROM ${pch})
endfunction()

# sq_sources(OUT FOLDER): every .cpp of FOLDER; a folder without one is a mistake of the build.
function(sq_sources out folder)
    file(GLOB sources CONFIGURE_DEPENDS ${folder}/*.cpp)
    if(NOT sources)
        message(FATAL_ERROR "No sources in ${folder}")
    endif()
    set(${out} ${sources} PARENT_SCOPE)
endfunction()

# sq_library(NAME FOLDER DEPS...): a static library from every .cpp in FOLDER (relative to the
# current source folder), its headers under its own include root.
function(sq_library name folder)
    sq_sources(sources ${CMAKE_CURRENT_SOURCE_DIR}/${folder})
    add_library(${name} STATIC ${sources})
    file(RELATIVE_PATH root_folder ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/${folder})
    sq_include_root(${name} ${root_folder})
    target_link_libraries(${name} PUBLIC ${ARGN})
    sq_use_pch(${name})
    sq_warnings(${name})
    sq_link_alone(${name})
endfunction()

# sq_test_suite(NAME LABEL FOLDER DEPS...): one GoogleTest executable from every
# *_test.cpp in FOLDER; each test case runs as its own CTest test so the suite runs in parallel.
function(sq_test_suite name label folder)
    file(GLOB sources CONFIGURE_DEPENDS ${folder}/*_test.cpp)
    if(NOT sources)
        message(FATAL_ERROR "No test sources in ${folder}")
    endif()
    add_executable(${name} ${sources})
    target_link_libraries(${name} PRIVATE ${ARGN} sq_test_support GTest::gtest GTest::gmock GTest::gtest_main)
    sq_use_pch(${name} sq_test_pch)
    sq_warnings(${name})
    # Suites read the generated music and sounds from the build's asset folder.
    add_dependencies(${name} sq_assets sq_source_assets)
    gtest_discover_tests(${name}
        PROPERTIES LABELS ${label}
        ENVIRONMENT "SQ_SOURCE_DIR=${CMAKE_SOURCE_DIR};SQ_BUILD_DIR=${CMAKE_BINARY_DIR}"
        DISCOVERY_TIMEOUT 60)
endfunction()

# The link check: each library of ours linked on its own, every object of it pulled in, against
# only the libraries it declares (a program of nothing but the library and a main). A static
# library resolves nothing until a program links everything, so a call into a layer it does not
# declare would otherwise link wherever that layer happens to be linked too. On with
# SQ_LINK_CHECK (the dev preset, so every test run checks); `--target sq_link_check` anywhere.
option(SQ_LINK_CHECK "Link every library on its own against its declared dependencies" OFF)
function(sq_link_alone target)
    set_property(GLOBAL APPEND PROPERTY SQ_LINKED_ALONE ${target})
endfunction()

# Called once every library is declared: one program a library, and sq_link_check over them all.
function(sq_add_link_checks)
    get_property(targets GLOBAL PROPERTY SQ_LINKED_ALONE)
    add_library(sq_link_alone_main OBJECT EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/cmake/link_alone_main.cpp)
    set(all ALL)
    if(NOT SQ_LINK_CHECK)
        set(all "")
    endif()
    add_custom_target(sq_link_check ${all})
    foreach(target IN LISTS targets)
        get_target_property(type ${target} TYPE)
        if(type STREQUAL "INTERFACE_LIBRARY")
            continue()
        endif()
        add_executable(link_alone_${target} EXCLUDE_FROM_ALL $<TARGET_OBJECTS:sq_link_alone_main>)
        target_link_libraries(link_alone_${target} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${target}>")
        set_target_properties(link_alone_${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/link_alone)
        add_dependencies(sq_link_check link_alone_${target})
    endforeach()
endfunction()
