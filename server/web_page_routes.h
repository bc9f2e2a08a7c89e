#pragma once

#include "server/route_module.h"

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

struct ServerOptions;

/// The game's web build, played in a browser at "/play": the page and its script, program,
/// worker and packed files from one folder, each sent gzip-compressed to a browser that takes it
/// (the build writes NAME.gz beside NAME), with an ETag of the file's content so a browser that
/// has it gets 304, and with the cross-origin isolation the game's threads need in the browser.
/// Only the files of the folder itself are served, by exact name.
class WebPageRoutes final : public RouteModule {
public:
    static constexpr std::string_view kPagePath = "/play";
    /// The file the page is; its other files are reached under kPagePath + "/".
    static constexpr std::string_view kPageFile = "songquiz.html";

    explicit WebPageRoutes(std::filesystem::path folder);
    ~WebPageRoutes() override;

    /// The folder the options name (--web), else the web build beside this build when it
    /// holds a page; empty when there is none to serve.
    [[nodiscard]] static std::filesystem::path FolderFor(const ServerOptions& options);
    /// The content type a page file is sent with, by its name; empty for a name not served.
    [[nodiscard]] static std::string_view ContentType(std::string_view name);

    [[nodiscard]] std::string_view Name() const override { return "web page"; }
    Result<void> Register(httplib::Server& server, ServerContext& context) override;

private:
    struct Cached;
    /// The file's bytes and tag, read once (and again when the file changed on disk); null
    /// when the folder does not hold a file of this name to serve.
    std::shared_ptr<const Cached> Load(const std::string& name, bool compressed);

    std::filesystem::path folder;
    std::mutex mutex;
    std::map<std::string, std::shared_ptr<const Cached>> cache;
};
