# Where an installed tree keeps what the programs need, and how they find it from their own
# folder, so an installed copy runs wherever its prefix is.
include(GNUInstallDirs)

# The game's assets and the server's documents, under <datadir>/songquiz.
set(SQ_INSTALL_SHAREDIR ${CMAKE_INSTALL_DATADIR}/songquiz)
# The same folder seen from the programs' folder ("../share/songquiz" for the usual layout); both
# sit under the prefix, so the relative path holds for any prefix given at install time.
file(RELATIVE_PATH SQ_SHARE_FROM_BIN ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_DATADIR}/songquiz)

# The game tells its version to the servers from its settings; the package carries the project's.
file(READ ${CMAKE_SOURCE_DIR}/assets/Configs/Settings.json _settings)
string(JSON _app_version GET ${_settings} appVersion)
if(NOT _app_version STREQUAL PROJECT_VERSION)
    message(FATAL_ERROR "assets/Configs/Settings.json gives appVersion ${_app_version}, the project ${PROJECT_VERSION}")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/assets/Configs/Settings.json)
