/*
 * Simulates an ad network over HTTP. ReadConfig turns the config section into placements, each
 * with an ordered waterfall of networks, and the constructor gives every placement its own random
 * stream. Register creates the request table and then installs the routes; an ad request walks the
 * waterfall in Serve, stores its outcome as a row and answers with an ad or a no-fill error.
 * CountsOf sums up those same rows, and CreativePng draws the picture an ad links to. The handlers
 * only read the options, while the random streams change with each draw and are guarded by
 * randomMutex.
 */
#include "server/ad_routes.h"

#include "engine/core/log.h"
#include "server/server_database.h"

#include <fmt/format.h>
#include <httplib.h>

#include <array>
#include <cmath>

namespace {

using nlohmann::ordered_json;

// One advertiser's look. Its index in kCreatives is the number used in an ad's "creative" field
// and in its picture's path, so reordering the table changes what existing paths show.
struct Creative {
    const char* product;
    const char* slogan;
    // The picture's gradient, top-left to bottom-right, as RGB.
    std::array<std::uint8_t, 3> from;
    std::array<std::uint8_t, 3> to;
};
// What the simulated advertisers buy: made-up products of our own.
constexpr std::array kCreatives {Creative {"萌宠消消乐", "三分钟一局，轻松解压", {255, 154, 98}, {255, 94, 126}},
    Creative {"极速清理大师", "一键释放手机空间", {77, 124, 254}, {36, 200, 220}},
    Creative {"鲜果优选", "当季水果，次日送达", {120, 214, 90}, {255, 190, 60}},
    Creative {"云朵阅读", "海量好书免费读", {160, 110, 255}, {90, 70, 220}},
    Creative {"小熊记账", "记下每一笔小开销", {255, 200, 80}, {240, 120, 50}}};

// Width and height in pixels. A row takes 192 * 3 + 1 = 577 bytes with its filter byte, so a whole
// picture is 110784 bytes before framing.
constexpr int kPictureSide = 192;

// One row for each ad request, filled or not. A request without fill stores 0 for the firm and the
// ecpm, so plain sums over the table stay right.
constexpr const char* kSchema = "CREATE TABLE IF NOT EXISTS ad_requests ("
                                " id INTEGER PRIMARY KEY AUTOINCREMENT,"
                                " placement TEXT NOT NULL,"
                                " filled INTEGER NOT NULL,"
                                " network_firm_id INTEGER NOT NULL,"
                                " ecpm REAL NOT NULL)";

// Matched exactly, case included. ReadPlacement's error message spells the same names out, so the
// two must change together.
constexpr std::array<std::string_view, 5> kFormats {"RewardedVideo", "Interstitial", "Banner", "Native", "Splash"};

// Request ids are the SDK's own short tokens; anything else is not echoed back.
constexpr std::size_t kMaxRequestIdLength = 40;

// Accepts 1 to 40 ASCII letters, digits, '-' or '_', the same set as the id pattern in the routes.
// If the two drift apart, a placement could pass the config and never be reachable.
bool IsToken(std::string_view text)
{
    if (text.empty() || text.size() > kMaxRequestIdLength)
        return false;
    for (const char c : text) {
        const bool plain
            = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '_';
        if (!plain)
            return false;
    }
    return true;
}

// The nested pairs become a JSON object, giving {"error":{"code":...,"message":...}}; dump escapes
// the message.
std::string ErrorBody(int code, std::string_view message)
{
    ordered_json body;
    body["error"] = {{"code", code}, {"message", message}};
    return body.dump();
}

// Each test checks for a missing key first, because the end iterator must not be dereferenced, and
// for the type before the value is fetched. Both ends of the ranges are allowed: a fillRate of 0
// or 1 is valid.
Result<AdRoutes::Offer> ReadOffer(const ordered_json& entry, std::string_view where)
{
    if (!entry.is_object())
        return Error {fmt::format("{}: a network is not an object", where)};
    const auto firm = entry.find("firm");
    const auto fill = entry.find("fillRate");
    const auto ecpm = entry.find("ecpm");
    if (firm == entry.end() || !firm->is_number_integer() || firm->get<int>() <= 0)
        return Error {fmt::format("{}: \"firm\" wants a network's firm id, not {}", where, entry.dump())};
    if (fill == entry.end() || !fill->is_number() || !(fill->get<double>() >= 0 && fill->get<double>() <= 1))
        return Error {fmt::format("{}: \"fillRate\" wants a share from 0 to 1, not {}", where, entry.dump())};
    // A thousand yuan per thousand impressions is far beyond what any casual game earns.
    if (ecpm == entry.end() || !ecpm->is_number() || !(ecpm->get<double>() >= 0 && ecpm->get<double>() <= 1000))
        return Error {fmt::format("{}: \"ecpm\" wants yuan from 0 to 1000, not {}", where, entry.dump())};
    // Filled by position: fillRate and ecpm are both doubles, so swapping them would still
    // compile.
    return AdRoutes::Offer {firm->get<int>(), fill->get<double>(), ecpm->get<double>()};
}

// The first network that does not parse fails the whole placement; no shortened waterfall is
// returned.
Result<AdRoutes::Placement> ReadPlacement(const ordered_json& entry, std::string_view where)
{
    if (!entry.is_object())
        return Error {fmt::format("{} is not an object", where)};
    AdRoutes::Placement placement;
    const auto format = entry.find("format");
    if (format == entry.end() || !format->is_string()
        || std::find(kFormats.begin(), kFormats.end(), format->get<std::string>()) == kFormats.end())
        return Error {
            fmt::format("{}: \"format\" wants one of RewardedVideo, Interstitial, Banner, Native, Splash", where)};
    placement.format = format->get<std::string>();
    const auto networks = entry.find("networks");
    if (networks == entry.end() || !networks->is_array() || networks->empty())
        return Error {fmt::format("{}: \"networks\" wants a list of at least one network", where)};
    // The order in the document is kept, since Serve asks the networks in that order and reports
    // the position as adsource_index.
    for (const auto& network : *networks) {
        Result<AdRoutes::Offer> offer = ReadOffer(network, where);
        if (!offer)
            return offer.GetError();
        placement.waterfall.push_back(*offer);
    }
    return placement;
}

/// The PNG container around raw RGB rows, deflated as stored blocks: the pictures are small
/// and made once per request, so plain framing is all they need.
class PngWriter {
public:
    // The rows must hold height rows of one filter byte followed by width * 3 colour bytes; the
    // length is not checked against the header. The chunk order is fixed by PNG: IHDR first, IEND
    // last.
    static std::string Rgb(int width, int height, const std::string& rows)
    {
        std::string out("\x89PNG\r\n\x1a\n", 8);
        std::string header;
        Append32(header, static_cast<std::uint32_t>(width));
        Append32(header, static_cast<std::uint32_t>(height));
        // The length is passed because the literal contains zero bytes, where a plain C string
        // would end. With the two sizes the header comes to the required 13 bytes.
        header += std::string("\x08\x02\x00\x00\x00", 5); // 8 bits, RGB, deflate, no filter, no interlace
        Chunk(out, "IHDR", header);
        Chunk(out, "IDAT", Stored(rows));
        Chunk(out, "IEND", {});
        return out;
    }

private:
    // Most significant byte first, as PNG and the zlib checksum want it: 577 is written as 00 00
    // 02 41.
    static void Append32(std::string& out, std::uint32_t value)
    {
        for (int shift = 24; shift >= 0; shift -= 8)
            out += static_cast<char>((value >> shift) & 0xFF);
    }
    // The reflected CRC-32, computed bit by bit without a table.
    static std::uint32_t Crc(std::string_view bytes)
    {
        std::uint32_t crc = 0xFFFFFFFFu;
        for (const char byte : bytes) {
            // Without the cast a byte such as 0x89 could be sign-extended and disturb the upper 24
            // bits.
            crc ^= static_cast<unsigned char>(byte);
            for (int bit = 0; bit < 8; ++bit)
                crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
        return crc ^ 0xFFFFFFFFu;
    }
    // The length counts the data alone, while the checksum covers the type and the data. IEND
    // therefore has length 0 but still a checksum over its four letters.
    static void Chunk(std::string& out, std::string_view type, std::string_view data)
    {
        Append32(out, static_cast<std::uint32_t>(data.size()));
        const std::string typed = std::string(type) + std::string(data);
        out += typed;
        Append32(out, Crc(typed));
    }
    // Wraps the data as a zlib stream: a two-byte header, uncompressed deflate blocks, then the
    // Adler-32 of the data.
    static std::string Stored(std::string_view data)
    {
        // Read as one big-endian number the header must be a multiple of 31: 0x7801 is 30721, or
        // 31 * 991.
        std::string out("\x78\x01", 2);
        // A stored block's length field has 16 bits. A picture of 110784 bytes is split into
        // blocks of 65535 and 45249.
        constexpr std::size_t kBlock = 65535;
        std::size_t at = 0;
        // The body runs at least once, so empty data still gets the final block that a deflate
        // stream needs.
        do {
            const std::size_t length = std::min(kBlock, data.size() - at);
            const bool last = at + length == data.size();
            // The lowest bit marks the final block, and the two zero bits above it mean "stored".
            // The rest of the byte is padding.
            out += static_cast<char>(last ? 1 : 0);
            // Unlike the PNG fields, the length goes low byte first and is followed by its
            // complement: 65535 becomes FF FF 00 00.
            out += static_cast<char>(length & 0xFF);
            out += static_cast<char>(length >> 8);
            out += static_cast<char>(~length & 0xFF);
            out += static_cast<char>((~length >> 8) & 0xFF);
            out.append(data.substr(at, length));
            at += length;
        } while (at < data.size());
        // Adler-32: a starts at 1 and sums the bytes, b sums the values of a. The single byte 01
        // gives a = 2 and b = 2, hence 00020002. The remainder keeps both within 16 bits, so they
        // can be packed into one number.
        std::uint32_t a = 1;
        std::uint32_t b = 0;
        for (const char byte : data) {
            a = (a + static_cast<unsigned char>(byte)) % 65521;
            b = (b + a) % 65521;
        }
        Append32(out, b << 16 | a);
        return out;
    }
};

} // namespace

// A missing section, seed or placements list is no error and leaves the defaults of Options; a
// present but malformed one fails the whole read.
Result<AdRoutes::Options> AdRoutes::ReadConfig(const ordered_json& document)
{
    Options options;
    const auto section = document.find(kConfigSection);
    if (section == document.end())
        return options;
    if (!section->is_object())
        return Error {fmt::format("\"{}\" is not an object", kConfigSection)};
    if (const auto seed = section->find("seed"); seed != section->end()) {
        // The parser stores non-negative integers as unsigned, so -1 and 1.5 are both turned away
        // here.
        if (!seed->is_number_unsigned())
            return Error {fmt::format("\"{}\".\"seed\" wants a whole number", kConfigSection)};
        options.seed = seed->get<std::uint64_t>();
    }
    const auto placements = section->find("placements");
    if (placements == section->end())
        return options;
    if (!placements->is_object())
        return Error {fmt::format("\"{}\".\"placements\" wants an object of placements by id", kConfigSection)};
    for (const auto& [id, entry] : placements->items()) {
        if (!IsToken(id))
            return Error {fmt::format("\"{}\": the placement id \"{}\" is not a short token", kConfigSection, id)};
        Result<Placement> placement = ReadPlacement(entry, fmt::format("\"{}\" placement {}", kConfigSection, id));
        if (!placement)
            return placement.GetError();
        options.placements.emplace(id, std::move(placement.Value()));
    }
    return options;
}

AdRoutes::AdRoutes(Options options)
    : options(std::move(options))
{
    // The bare name would be the parameter, which has already been moved from; this-> reaches the
    // member.
    for (const auto& [id, placement] : this->options.placements) {
        // FNV-1a of the id, mixed into the seed: each placement its own stream.
        std::uint64_t hash = 1469598103934665603ull;
        for (const char c : id)
            hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
        // Every configured placement gets an entry here, which Serve relies on when it looks a
        // stream up without checking.
        streams.emplace(id, Random(this->options.seed ^ hash));
    }
}

// The remainder keeps the index inside the table: with five creatives, 7 draws number 2.
std::string AdRoutes::CreativePng(int creative)
{
    const Creative& look = kCreatives[static_cast<std::size_t>(creative) % kCreatives.size()];
    std::string rows;
    rows.reserve(static_cast<std::size_t>(kPictureSide) * (kPictureSide * 3 + 1));
    constexpr double kCentre = (kPictureSide - 1) / 2.0;
    for (int y = 0; y < kPictureSide; ++y) {
        rows += '\0'; // no filter
        for (int x = 0; x < kPictureSide; ++x) {
            // A diagonal gradient with a lighter disc in the middle, the product's mark.
            const double along = (x + y) / (2.0 * (kPictureSide - 1));
            // Scaled so that 1 is the distance from the centre to the middle of an edge. The
            // centre is at 95.5, so the disc's limit of 0.55 is a radius of about 52.5 pixels.
            const double distance = std::hypot(x - kCentre, y - kCentre) / kCentre;
            const double light = distance < 0.55 ? 0.35 : 0;
            for (std::size_t channel = 0; channel < 3; ++channel) {
                // At x = 95, y = 96 the first creative's green is halfway from 154 to 94, so 124;
                // the disc lifts it by 0.35 of the way to 255, giving 170. Both steps stay within
                // 0..255, so the cast to a byte cannot wrap.
                const double mixed = look.from[channel] + (look.to[channel] - look.from[channel]) * along;
                rows += static_cast<char>(static_cast<std::uint8_t>(std::lround(mixed + (255 - mixed) * light)));
            }
        }
    }
    return PngWriter::Rgb(kPictureSide, kPictureSide, rows);
}

// The placement id must be one of the configured ones; the route handler has looked it up before
// calling.
ordered_json AdRoutes::Serve(
    std::string_view placementId, const Placement& placement, std::string_view requestId, ServerDatabase& database)
{
    std::optional<std::size_t> served;
    int creative = 0;
    {
        // Requests may run on several threads, and a draw changes the stream. The lock covers only
        // the draws and is released before the database is used.
        std::lock_guard lock(randomMutex);
        Random& random = streams.find(placementId)->second;
        // Stops at the first network that fills, so later ones are neither asked nor use up a
        // draw.
        for (std::size_t rank = 0; rank < placement.waterfall.size() && !served; ++rank) {
            if (random.Chance(placement.waterfall[rank].fillRate))
                served = rank;
        }
        // Used as an index below without a further check, so the upper bound passed here has to be
        // exclusive.
        if (served)
            creative = random.Range(0, static_cast<int>(kCreatives.size()));
    }
    const Offer* offer = served ? &placement.waterfall[*served] : nullptr;
    // A failed insert is only logged: the device still gets its answer, but CountsOf will not see
    // the request. The explicit std::int64_t values match the integer type that CountsOf reads
    // back.
    if (Result<std::vector<ServerDatabase::Row>> stored
        = database.Query("INSERT INTO ad_requests (placement, filled, network_firm_id, ecpm) VALUES (?1, ?2, ?3, ?4)",
            {std::string(placementId), std::int64_t {offer ? 1 : 0}, std::int64_t {offer ? offer->firmId : 0},
                offer ? offer->ecpm : 0.0});
        !stored)
        Log::Warning("ads: {}", stored.GetError().message);
    // Reuses ErrorBody so that no fill has the same shape as the 404 answers; the handler leaves
    // the status alone.
    if (!offer)
        return ordered_json::parse(ErrorBody(kNoFillCode, "no fill"));
    const Creative& look = kCreatives[static_cast<std::size_t>(creative)];
    ordered_json ad;
    ad["id"] = fmt::format("{}-{}", placementId, requestId);
    ad["placement"] = placementId;
    ad["format"] = placement.format;
    ad["network_firm_id"] = offer->firmId;
    // The firm id followed by the rank counted from 1, in at least four digits: firm 15 in first
    // place gives "150001", while adsource_index is 0.
    ad["adsource_id"] = fmt::format("{}{:04}", offer->firmId, *served + 1);
    ad["adsource_index"] = *served;
    ad["ecpm"] = offer->ecpm;
    ad["currency"] = "CNY";
    ad["creative"] = creative;
    ad["product"] = look.product;
    ad["slogan"] = look.slogan;
    // Must match the pattern of the picture route in Register.
    ad["image"] = fmt::format("/ads/creatives/{}.png", creative);
    return ordered_json {{"ad", std::move(ad)}};
}

// A failed query yields a default Counts, which the caller cannot tell from a placement nobody has
// asked for.
AdRoutes::Counts AdRoutes::CountsOf(ServerDatabase& database, std::string_view placement)
{
    Counts counts;
    // SUM over no rows is NULL in SQL; COALESCE turns it into 0.
    Result<std::vector<ServerDatabase::Row>> rows = database.Query(
        "SELECT COUNT(*), COALESCE(SUM(filled), 0), COALESCE(SUM(ecpm), 0) FROM ad_requests WHERE placement = ?1",
        {std::string(placement)});
    if (!rows || rows->empty() || rows->front().size() < 3)
        return counts;
    const ServerDatabase::Row& row = rows->front();
    const auto whole = [](const ServerDatabase::Value& value) {
        if (const auto* integer = std::get_if<std::int64_t>(&value))
            return *integer;
        if (const auto* real = std::get_if<double>(&value))
            return static_cast<std::int64_t>(*real);
        return std::int64_t {0};
    };
    counts.asked = whole(row[0]);
    counts.filled = whole(row[1]);
    // The ecpm is a price per thousand impressions, and each filled request counts as one: rows of
    // 80 and 120 yuan add up to 0.2 yuan. With no rows the sum is the integer 0, hence the second
    // branch.
    if (const auto* real = std::get_if<double>(&row[2]))
        counts.revenue = *real / 1000;
    else if (const auto* integer = std::get_if<std::int64_t>(&row[2]))
        counts.revenue = static_cast<double>(*integer) / 1000;
    return counts;
}

// The table comes first, and if that fails no route is installed. The handlers keep this object
// and the database by reference, so both must outlive the server's use of them.
Result<void> AdRoutes::Register(httplib::Server& server, ServerContext& context)
{
    static constexpr ServerDatabase::Migration kSteps[] = {{1, kSchema}};
    if (Result<void> schema = context.database.Migrate("ads", kSteps); !schema)
        return schema;
    ServerDatabase& database = context.database;

    // The ad for one request of a placement: 200 with {"ad": ...}, or {"error": {code, message}}
    // with 200 for no fill (the network answered; it had nothing) and 404 for a placement it
    // does not know.
    server.Get(R"(/ads/placements/([A-Za-z0-9_-]{1,40})/ad)",
        [this, &database](const httplib::Request& request, httplib::Response& response) {
            // Each call draws anew and adds a row, so a cached answer would repeat an ad and go
            // uncounted.
            response.set_header("Cache-Control", "no-store");
            const std::string id = request.matches[1].str();
            const auto placement = options.placements.find(id);
            if (placement == options.placements.end()) {
                response.status = 404;
                response.set_content(ErrorBody(kUnknownPlacementCode, "unknown placement"), "application/json");
                return;
            }
            // An absent parameter comes back as an empty string, which IsToken refuses, so it ends
            // up as "0" just like a malformed one.
            std::string requestId = request.get_param_value("request");
            if (!IsToken(requestId))
                requestId = "0";
            response.set_content(Serve(id, placement->second, requestId, database).dump(), "application/json");
        });
    // A placement's waterfall as configured, for whoever wants to see what it pays.
    server.Get(R"(/ads/placements/([A-Za-z0-9_-]{1,40}))",
        [this](const httplib::Request& request, httplib::Response& response) {
            const auto placement = options.placements.find(request.matches[1].str());
            if (placement == options.placements.end()) {
                response.status = 404;
                response.set_content(ErrorBody(kUnknownPlacementCode, "unknown placement"), "application/json");
                return;
            }
            ordered_json body;
            // The answer uses the keys that ReadPlacement and ReadOffer read, with the networks in
            // waterfall order.
            body["format"] = placement->second.format;
            body["networks"] = ordered_json::array();
            for (const Offer& offer : placement->second.waterfall)
                body["networks"].push_back(
                    {{"firm", offer.firmId}, {"fillRate", offer.fillRate}, {"ecpm", offer.ecpm}});
            response.set_content(body.dump(), "application/json");
        });
    server.Get(R"(/ads/creatives/(\d{1,2})\.png)", [](const httplib::Request& request, httplib::Response& response) {
        // The pattern admits one or two digits, so the conversion cannot fail or overflow.
        const int creative = std::stoi(request.matches[1].str());
        // Checked here because CreativePng would wrap a number such as 7 round to another
        // product's picture.
        if (creative >= static_cast<int>(kCreatives.size())) {
            response.status = 404;
            return;
        }
        // The same creative never changes: devices may keep its picture.
        response.set_header("Cache-Control", "max-age=86400");
        response.set_content(CreativePng(creative), "image/png");
    });
    return {};
}
