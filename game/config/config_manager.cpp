/*
 * Emits the one ConfigManager<IdiomConfig> instantiation that other files link against.
 */
#include "game/config/config_manager.h"

template class ConfigManager<IdiomConfig>;
