#pragma once

#include "server/reference_server.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

/// The reference server with every standard module, started on a free loopback port, serving
/// the config document `config` when one is given; null (with the test failed) when it cannot
/// start.
inline std::unique_ptr<ReferenceServer> StartStandardServer(const std::filesystem::path& config = {})
{
    ServerOptions options;
    options.port = 0;
    options.config = config;
    Result<std::unique_ptr<ReferenceServer>> server = ReferenceServer::Create(options);
    if (!server.Ok()) {
        ADD_FAILURE() << "the server cannot be made";
        return nullptr;
    }
    if (!AddStandardModules(**server).Ok() || !(*server)->Start().Ok()) {
        ADD_FAILURE() << "the server cannot start";
        return nullptr;
    }
    return std::move(*server);
}
