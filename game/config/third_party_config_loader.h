#pragma once

#include "engine/core/routine.h"

#include <string>

/// An optional outside source of the config document that may replace the one the loader
/// fetched (a remote-config service, say). The game runs without one.
class ThirdPartyConfigLoader {
public:
    virtual ~ThirdPartyConfigLoader() = default;
    /// The document text the last loadConfig obtained, or empty.
    [[nodiscard]] virtual std::string getConfig() = 0;
    /// Obtains a document; it is handed the document already loaded and the time limit of
    /// the document's configLoaderTimeout.
    virtual Routine loadConfig(std::string defaultConfig, float timeout) = 0;
};
