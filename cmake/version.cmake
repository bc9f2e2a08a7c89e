# The project's version as one header every executable reads: songquiz/version.h, with
# kSongquizVersion, made from project()'s VERSION. A project() without one still gets the
# first release's number, which scripts/version also falls back to.
include_guard(GLOBAL)

set(SQ_FALLBACK_VERSION "1.0.0")
if(PROJECT_VERSION)
    set(SQ_VERSION "${PROJECT_VERSION}")
else()
    set(SQ_VERSION "${SQ_FALLBACK_VERSION}")
endif()

set(_version_dir ${CMAKE_BINARY_DIR}/generated/version)
configure_file(${CMAKE_CURRENT_LIST_DIR}/version.h.in ${_version_dir}/songquiz/version.h @ONLY)
add_library(sq_version INTERFACE)
target_include_directories(sq_version INTERFACE ${_version_dir})
