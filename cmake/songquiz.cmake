# Helpers that give every target of ours the same flags.

# Warnings for our own code only; imported targets come in as system headers.
function(sq_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
    if(SQ_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
endfunction()

# Heavy headers shared by most translation units.
set(SQ_PCH_HEADERS
    <string> <string_view> <vector> <memory> <functional> <optional> <chrono>
    <unordered_map> <map> <algorithm> <fmt/format.h>)

# sq_library(NAME FOLDER DEPS...): a static library from every .cpp in FOLDER.
function(sq_library name folder)
    file(GLOB sources CONFIGURE_DEPENDS ${folder}/*.cpp)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARGN})
    target_precompile_headers(${name} PRIVATE ${SQ_PCH_HEADERS})
    sq_warnings(${name})
endfunction()

# sq_test_suite(NAME LABEL FOLDER DEPS...): one GoogleTest executable from every
# *_test.cpp in FOLDER; each test case runs as its own CTest test so the suite runs in parallel.
function(sq_test_suite name label folder)
    file(GLOB sources CONFIGURE_DEPENDS ${folder}/*_test.cpp)
    if(NOT sources)
        return()
    endif()
    add_executable(${name} ${sources})
    target_link_libraries(${name} PRIVATE ${ARGN} sq_test_support GTest::gtest GTest::gmock GTest::gtest_main)
    target_precompile_headers(${name} PRIVATE ${SQ_PCH_HEADERS} <gtest/gtest.h>)
    sq_warnings(${name})
    # Suites read the generated music and sounds from the build's asset folder.
    foreach(assets sq_assets sq_source_assets)
        if(TARGET ${assets})
            add_dependencies(${name} ${assets})
        endif()
    endforeach()
    gtest_discover_tests(${name}
        PROPERTIES LABELS ${label}
        ENVIRONMENT "SQ_SOURCE_DIR=${CMAKE_SOURCE_DIR};SQ_BUILD_DIR=${CMAKE_BINARY_DIR}"
        DISCOVERY_TIMEOUT 60)
endfunction()
