# `cpack -G DEB` in a build folder: a Debian package of what the install rules put under the
# prefix, installed under /usr, its library dependencies worked out by dpkg-shlibdeps.

set(CPACK_PACKAGE_NAME songquiz)
set(CPACK_PACKAGE_VENDOR "Song quiz developers")
set(CPACK_PACKAGE_CONTACT "Song quiz developers <songquiz@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "casual guess-the-song quiz game")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS ${CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS})

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The texts are drawn with a CJK font found through fontconfig, which no library link names.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-wqy-microhei | fonts-noto-cjk")
# The long description; CPack puts the summary above it and indents it as Debian wants.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "A song clip plays on a record player and the player picks its title from the
answer buttons before simulated competitors do. Right answers pay coins and
advance the level; hints, a lucky wheel and rank lists complete the game.

The package holds the game, its reference server (levels, songs, config,
reports) and songquiz-import, which turns a music folder into a catalogue the
server plays. The songs shipped are generated melodies; texts are in Chinese.")

include(CPack)
