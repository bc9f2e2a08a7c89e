# The game for the browser (the `web` preset, run by scripts/web): the engine and the game as on
# the desktop, on the engine's web platform, linked with the libraries scripts/web builds into
# its cache (SQ_WEB_DEPS), and packed into a page under ${CMAKE_BINARY_DIR}/web. Only the game:
# the servers, tools and tests stay with the desktop build.
set(SQ_WEB_DEPS "$ENV{SQ_WEB_DEPS}" CACHE PATH "The prefix scripts/web installs the web libraries into")
if(NOT SQ_WEB_DEPS OR NOT EXISTS ${SQ_WEB_DEPS}/lib/libSDL2.a)
    message(FATAL_ERROR "The web libraries are missing (SQ_WEB_DEPS=\"${SQ_WEB_DEPS}\"); scripts/web builds them")
endif()
set(SQ_WEB_ASSETS "${CMAKE_SOURCE_DIR}/build/dev/assets" CACHE PATH "The desktop build's assets, with its generated sounds")
set(SQ_WEB_FONT "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc" CACHE FILEPATH "The Chinese font packed into the page")

# Every unit shares memory with the worker threads (decoding, downloads, clean-ups).
add_compile_options(-pthread)
# EM_ASM blocks name their arguments $0, $1...; the coroutine support is the toolchain's own.
# After the warnings of our own, which -Wpedantic would turn back on.
function(sq_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic
        -Wno-dollar-in-identifier-extension -Wno-deprecated-experimental-coroutine)
endfunction()
# What the toolchain's C++ library lacks of C++20, given by small headers of ours.
include_directories(BEFORE SYSTEM ${CMAKE_SOURCE_DIR}/cmake/web_compat)
add_link_options(-pthread)

find_package(Threads REQUIRED)

# sq_web_library(TARGET LIBS lib... [INCLUDE subfolder...]): one imported target over static
# archives, with the cache's include folder and those subfolders of it.
function(sq_web_library target)
    cmake_parse_arguments(arg "" "" "LIBS;INCLUDE;FLAGS" ${ARGN})
    add_library(${target} INTERFACE IMPORTED GLOBAL)
    set(files)
    foreach(lib ${arg_LIBS})
        list(APPEND files ${SQ_WEB_DEPS}/lib/${lib})
    endforeach()
    set_target_properties(${target} PROPERTIES INTERFACE_LINK_LIBRARIES "${files}")
    # Plain -I, ahead of every system folder: emscripten's sysroot has SDL headers of its own.
    set(options -I${SQ_WEB_DEPS}/include)
    foreach(dir ${arg_INCLUDE})
        list(APPEND options -I${SQ_WEB_DEPS}/include${dir})
    endforeach()
    set_target_properties(${target} PROPERTIES INTERFACE_COMPILE_OPTIONS "${options};${arg_FLAGS}")
endfunction()

sq_web_library(fmt::fmt LIBS libfmt.a)
sq_web_library(nlohmann_json::nlohmann_json)
sq_web_library(PkgConfig::SQLITE3 LIBS libsqlite3.a)
sq_web_library(PkgConfig::MPG123 LIBS libmpg123.a)
sq_web_library(PkgConfig::KISSFFT LIBS libkissfft-float.a INCLUDE /kissfft)
sq_web_library(SDL2::SDL2 LIBS libSDL2.a INCLUDE /SDL2)
sq_web_library(SDL2_ttf::SDL2_ttf LIBS libSDL2_ttf.a libharfbuzz.a libfreetype.a libz.a INCLUDE /SDL2)
sq_web_library(SDL2_image::SDL2_image LIBS libSDL2_image.a libpng16.a libz.a INCLUDE /SDL2)

set(SQ_ASSETS_DIR ${SQ_WEB_ASSETS})
add_library(sq_pch STATIC cmake/pch.cpp)
target_link_libraries(sq_pch PRIVATE fmt::fmt nlohmann_json::nlohmann_json)
target_precompile_headers(sq_pch PRIVATE ${SQ_PCH_HEADERS})
sq_warnings(sq_pch)

add_subdirectory(engine)
add_subdirectory(game)
add_subdirectory(app/web)
