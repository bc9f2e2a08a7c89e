# How the game sits on a Linux desktop and the server on a systemd machine: the launcher entry,
# icons drawn from the game's own art, the AppStream metadata, the man pages, the server's
# service unit and a sample of its config document. All their install rules are here, and the
# test that runs each file's validator.
include(GNUInstallDirs)

set(SQ_DIST_DIR ${CMAKE_SOURCE_DIR}/dist)
# Relative to the install prefix, so a staged or packaged install keeps the unit inside it.
set(SQ_SYSTEMD_UNIT_DIR "lib/systemd/system" CACHE STRING
    "Where the server's service unit is installed, under the prefix")
# AppStream wants its screenshots on the web; dist/screenshots takes them from the tour.
set(SQ_SCREENSHOT_URL "https://songquiz.example.org/screenshots" CACHE STRING
    "Web folder (https) holding the screenshots dist/screenshots writes")

# The icons: drawn at build time by the game's renderer from the assets' record disc, into the
# build's hicolor tree, and the window's icon into the build's asset folder, where the game
# looks for it at start.
add_executable(sq_make_icon ${SQ_DIST_DIR}/icons/make_icon.cpp)
target_link_libraries(sq_make_icon PRIVATE engine_render)
sq_warnings(sq_make_icon)

set(SQ_ICON_SIZES 64 128 256 512)
set(_icons)
foreach(size IN LISTS SQ_ICON_SIZES)
    set(_icon ${CMAKE_BINARY_DIR}/icons/hicolor/${size}x${size}/apps/songquiz.png)
    add_custom_command(OUTPUT ${_icon}
        COMMAND sq_make_icon ${CMAKE_SOURCE_DIR}/assets ${size} ${_icon}
        DEPENDS sq_make_icon ${CMAKE_SOURCE_DIR}/assets/Prefabs/UI/Parts/RecordDisc.json
        COMMENT "Drawing the ${size} px icon"
        VERBATIM)
    list(APPEND _icons ${_icon})
endforeach()
set(SQ_WINDOW_ICON ${SQ_ASSETS_DIR}/Icons/songquiz.png)
add_custom_command(OUTPUT ${SQ_WINDOW_ICON}
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_BINARY_DIR}/icons/hicolor/256x256/apps/songquiz.png ${SQ_WINDOW_ICON}
    DEPENDS ${CMAKE_BINARY_DIR}/icons/hicolor/256x256/apps/songquiz.png
    VERBATIM)
add_custom_target(sq_icons ALL DEPENDS ${_icons} ${SQ_WINDOW_ICON})
add_dependencies(songquiz sq_icons)

configure_file(${SQ_DIST_DIR}/songquiz-server.service.in ${CMAKE_BINARY_DIR}/dist/songquiz-server.service @ONLY)
configure_file(${SQ_DIST_DIR}/songquiz.metainfo.xml.in ${CMAKE_BINARY_DIR}/dist/songquiz.metainfo.xml @ONLY)

# Installed under the game's application id (Settings.json's appIdentifier), as the desktop
# entry and AppStream rules want.
set(SQ_APP_ID com.songquiz.game)
install(FILES ${SQ_DIST_DIR}/songquiz.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications
    RENAME ${SQ_APP_ID}.desktop)
foreach(size IN LISTS SQ_ICON_SIZES)
    install(FILES ${CMAKE_BINARY_DIR}/icons/hicolor/${size}x${size}/apps/songquiz.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
install(FILES ${CMAKE_BINARY_DIR}/dist/songquiz.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo
    RENAME ${SQ_APP_ID}.metainfo.xml)
sq_install_gzipped(${SQ_DIST_DIR}/man/songquiz.6 ${CMAKE_INSTALL_MANDIR}/man6)
sq_install_gzipped(${SQ_DIST_DIR}/man/songquiz-import.1 ${CMAKE_INSTALL_MANDIR}/man1)
sq_install_gzipped(${SQ_DIST_DIR}/man/songquiz-server.8 ${CMAKE_INSTALL_MANDIR}/man8)
# The unit names the server by the path it is installed at, which only the install knows: a
# package installs under /usr whatever prefix the build was configured with, and so may
# `cmake --install --prefix`. The unit in the build tree is the validators'.
install(CODE "
    set(CMAKE_INSTALL_FULL_BINDIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
    set(unit \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${SQ_SYSTEMD_UNIT_DIR}/songquiz-server.service\")
    message(STATUS \"Installing: \${unit}\")
    configure_file(\"${SQ_DIST_DIR}/songquiz-server.service.in\" \"\${unit}\" @ONLY)
")
install(FILES ${SQ_DIST_DIR}/server-options.sample DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${CMAKE_SOURCE_DIR}/server/data/GameConfig.json DESTINATION ${CMAKE_INSTALL_DOCDIR}
    RENAME server-config.sample.json)

if(SQ_BUILD_TESTS)
    # The validators of each file that are installed; each one missing is skipped, saying so.
    add_test(NAME desktop_files_validate
        COMMAND bash ${CMAKE_SOURCE_DIR}/tests/dist/validate_files.sh
            ${SQ_DIST_DIR} ${CMAKE_BINARY_DIR}/dist $<TARGET_FILE:songquiz-server>)
    set_tests_properties(desktop_files_validate PROPERTIES LABELS tools SKIP_REGULAR_EXPRESSION "^SKIP ALL")
endif()
