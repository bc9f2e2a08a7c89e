/*
 * Serves a JSON config document adapted to this server's origin and counts the fetches per
 * version. Load parses the file and hands it to FromDocument, which validates it before an object
 * exists. Register then creates the table, builds the reply text once through ForOrigin and adds
 * the GET handler. Category names therefore have to be set before Register; later changes do not
 * reach the served text.
 */
#include "server/config_routes.h"

#include "engine/core/log.h"
#include "engine/core/text.h"
#include "server/ad_routes.h"
#include "server/cash_server_routes.h"
#include "server/server_database.h"

#include <fmt/format.h>
#include <httplib.h>

#include <algorithm>
#include <optional>

namespace {

constexpr std::string_view kPlaceholder = "${serverHost}";
constexpr const char* kSchema = "CREATE TABLE IF NOT EXISTS config_fetches ("
                                " version TEXT PRIMARY KEY NOT NULL,"
                                " count INTEGER NOT NULL)";
// The first fetch of a version inserts a row with 1, and later ones hit the primary key and add 1.
// Being a single statement, it needs no separate read that a simultaneous fetch could slip behind.
constexpr const char* kCountFetch = "INSERT INTO config_fetches (version, count) VALUES (?1, 1)"
                                    " ON CONFLICT (version) DO UPDATE SET count = config_fetches.count + 1";
// App versions are short; anything longer is not counted under its own name.
constexpr std::size_t kMaxVersionLength = 32;

// ForOrigin relies on what is checked here: it looks up keys in each record without testing that
// the record is an object.
Result<void> Validate(const nlohmann::ordered_json& document)
{
    if (!document.is_object())
        return Error {"the document is not a JSON object"};
    const auto configs = document.find("configs");
    if (configs == document.end() || !configs->is_array() || configs->empty())
        return Error {"the document has no \"configs\" records"};
    for (const auto& record : *configs) {
        if (!record.is_object())
            return Error {"a \"configs\" entry is not an object"};
    }
    return {};
}

void ReplacePlaceholders(nlohmann::ordered_json& value, std::string_view origin)
{
    if (value.is_string()) {
        std::string text = value.get<std::string>();
        // The search resumes behind the inserted origin, so inserted text is not scanned again and
        // the loop ends whatever the origin contains.
        for (std::size_t at = text.find(kPlaceholder); at != std::string::npos; at = text.find(kPlaceholder, at + origin.size()))
            text.replace(at, kPlaceholder.size(), origin);
        value = std::move(text);
    } else if (value.is_structured()) {
        // Iterating an object yields its values, so placeholders in keys stay as they are.
        for (auto& child : value)
            ReplacePlaceholders(child, origin);
    }
}

/// The URL with this server's origin and its own path; texts that are neither absolute http(s)
/// URLs nor paths are left alone (the game skips them with a warning).
std::string WithOrigin(std::string_view url, std::string_view origin)
{
    for (std::string_view scheme : {"http://", "https://"}) {
        if (url.starts_with(scheme)) {
            // Searching from behind the scheme skips its own two slashes. A URL with the path
            // "/cash/open" becomes the origin plus "/cash/open"; one with a host alone becomes
            // just the origin.
            const std::size_t slash = url.find('/', scheme.size());
            return std::string(origin) + std::string(slash == std::string_view::npos ? "" : url.substr(slash));
        }
    }
    if (url.starts_with('/'))
        return std::string(origin) + std::string(url);
    return std::string(url);
}

void RewriteUrlList(nlohmann::ordered_json& list, std::string_view origin)
{
    if (!list.is_array())
        return;
    for (auto& url : list) {
        if (url.is_string())
            url = WithOrigin(url.get<std::string>(), origin);
    }
}

/// The record's category names with the given ones over them; a name left empty keeps the
/// record's, or stays empty for the game to use its own.
void NameCategoriesOf(nlohmann::ordered_json& record, const std::array<std::string, 4>& names)
{
    const auto own = record.find("songTypeNames");
    // Names are matched by position, so a list of another length is ignored as a whole.
    const bool usable = own != record.end() && own->is_array() && own->size() == names.size();
    nlohmann::ordered_json merged = nlohmann::ordered_json::array();
    // Given "", "Pop", "", "" over a record's "A", "B", "C", "D", the result is "A", "Pop", "C",
    // "D".
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (!names[i].empty())
            merged.push_back(names[i]);
        else if (usable && (*own)[i].is_string())
            merged.push_back((*own)[i]);
        else
            merged.push_back("");
    }
    record["songTypeNames"] = std::move(merged);
}

} // namespace

Result<std::unique_ptr<ConfigRoutes>> ConfigRoutes::Load(const std::filesystem::path& file, std::string path)
{
    std::optional<std::string> text = Strings::ReadWholeFile(file);
    if (!text)
        return Error {fmt::format("cannot read the config document {}", file.string())};
    // With exceptions turned off, a syntax error comes back as a discarded value, which the next
    // check turns into an Error.
    nlohmann::ordered_json document = nlohmann::ordered_json::parse(*text, nullptr, false);
    if (document.is_discarded())
        return Error {fmt::format("{} is not valid JSON", file.string())};
    Result<std::unique_ptr<ConfigRoutes>> routes = FromDocument(std::move(document), std::move(path));
    // FromDocument does not know the file, so its name is put before the message here.
    if (!routes)
        return Error {fmt::format("{}: {}", file.string(), routes.GetError().message)};
    return routes;
}

Result<std::unique_ptr<ConfigRoutes>> ConfigRoutes::FromDocument(nlohmann::ordered_json document, std::string path)
{
    if (Result<void> valid = Validate(document); !valid)
        return valid.GetError();
    // The constructor is private, which std::make_unique could not call.
    return std::unique_ptr<ConfigRoutes>(new ConfigRoutes(std::move(document), std::move(path)));
}

// Works on its own copy, so the document Register passes stays as it was read. The value must be a
// JSON object, since erasing by key throws on other kinds; erasing an absent key does nothing.
nlohmann::ordered_json ConfigRoutes::ForOrigin(nlohmann::ordered_json served, std::string_view origin,
    const std::array<std::string, 4>& categoryNames)
{
    const bool named = std::any_of(categoryNames.begin(), categoryNames.end(), [](const std::string& name) { return !name.empty(); });
    // The cash server's and the ad network's own settings are no business of the game's.
    served.erase(std::string(CashServerRoutes::kConfigSection));
    served.erase(std::string(AdRoutes::kConfigSection));
    ReplacePlaceholders(served, origin);
    for (auto& record : served["configs"]) {
        if (auto groups = record.find("serverURL"); groups != record.end() && groups->is_array()) {
            for (auto& group : *groups) {
                if (group.is_object() && group.contains("urls"))
                    RewriteUrlList(group["urls"], origin);
            }
        }
        if (auto redPacket = record.find("redPacketConfig"); redPacket != record.end() && redPacket->is_object()) {
            if (auto urls = redPacket->find("redPacketServerUrl"); urls != redPacket->end())
                RewriteUrlList(*urls, origin);
        }
        // This stays last in the loop body: adding a key to an ordered_json object can invalidate
        // the iterators found above. With no name given at all, the records are left alone instead
        // of gaining a list of empty names.
        if (named)
            NameCategoriesOf(record, categoryNames);
    }
    return served;
}

std::int64_t ConfigRoutes::FetchCount(ServerDatabase& database, std::string_view version)
{
    Result<std::vector<ServerDatabase::Row>> rows
        = database.Query("SELECT count FROM config_fetches WHERE version = ?1", {std::string(version)});
    // A failed query and a version without a row both give 0, so callers cannot tell them apart.
    if (!rows)
        return 0;
    return ServerDatabase::FirstInteger(*rows).value_or(0);
}

Result<void> ConfigRoutes::Register(httplib::Server& server, ServerContext& context)
{
    // The table has to exist before the handler counts in it; if the migration fails, no route is
    // added.
    static constexpr ServerDatabase::Migration kSteps[] = {{1, kSchema}};
    if (Result<void> schema = context.database.Migrate("config", kSteps); !schema)
        return schema;
    // The origin is fixed once the server is bound, so the served text is made once.
    const std::string served = ForOrigin(document, context.origin, categoryNames).dump(2);
    ServerDatabase& database = context.database;
    // The text is copied into the handler because the local ends with this call. The database is
    // held by reference and must outlive the server's use of the handler.
    server.Get(path, [served, &database](const httplib::Request& request, httplib::Response& response) {
        // A request without the parameter gives an empty string and is counted under that.
        std::string version = request.get_param_value("version");
        // 32 bytes still count under their own name; from 33 on, versions share one row, which
        // FetchCount finds only under the replacement name.
        if (version.size() > kMaxVersionLength)
            version = "(too long)";
        // A failed count is only logged, so a database error does not keep the game from its
        // config.
        if (Result<std::vector<ServerDatabase::Row>> counted = database.Query(kCountFetch, {version}); !counted)
            Log::Warning("config: {}", counted.GetError().message);
        // A cached copy would hide fetches from the count and could outlast a change of the
        // document.
        response.set_header("Cache-Control", "no-store");
        response.set_content(served, "application/json");
    });
    return {};
}
