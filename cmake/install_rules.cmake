# What `cmake --install` puts under the prefix: the three programs in bin/, the game's assets
# (copied and generated) and the server's documents under share/songquiz/, and the licence where
# Debian looks for it. Each program finds its folders from its own place (Paths, ShippedFiles).

# Folders made by the rules keep the usual modes whatever the umask of whoever installs.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

install(TARGETS songquiz songquiz-server songquiz-import RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY ${SQ_ASSETS_DIR}/ DESTINATION ${SQ_INSTALL_SHAREDIR}/assets PATTERN .keep EXCLUDE)
install(DIRECTORY ${CMAKE_BINARY_DIR}/server-data/ DESTINATION ${SQ_INSTALL_SHAREDIR}/server-data)

# sq_install_gzipped(FILE DESTINATION): installs FILE compressed (FILE.gz), as Debian wants
# changelogs and man pages, without a time stamp so that a build gives the same bytes each time.
function(sq_install_gzipped file destination)
    get_filename_component(name ${file} NAME)
    set(gzipped ${CMAKE_BINARY_DIR}/package/${name}.gz)
    file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
    execute_process(COMMAND gzip -9 -n -c ${file} OUTPUT_FILE ${gzipped} RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "cannot compress ${file}: ${status}")
    endif()
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
    install(FILES ${gzipped} DESTINATION ${destination})
endfunction()

# The licence in the form Debian expects, and the package's changelog.
install(FILES ${CMAKE_SOURCE_DIR}/cmake/debian/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
file(STRINGS ${CMAKE_SOURCE_DIR}/cmake/debian/changelog _latest LIMIT_COUNT 1)
if(NOT _latest MATCHES "^songquiz \\(${PROJECT_VERSION}\\) ")
    message(FATAL_ERROR "cmake/debian/changelog does not start with version ${PROJECT_VERSION}: ${_latest}")
endif()
sq_install_gzipped(${CMAKE_SOURCE_DIR}/cmake/debian/changelog ${CMAKE_INSTALL_DOCDIR})

# What the package departs from in lintian's checks, each with its reason.
install(FILES ${CMAKE_SOURCE_DIR}/cmake/debian/lintian-overrides
    DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME songquiz)
