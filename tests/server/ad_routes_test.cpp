/*
 * Checks the reference server's ad endpoints at two levels: the config reader is called directly
 * with good and bad documents, and a running server is asked over loopback HTTP for ads,
 * placements and pictures. A server starts from a config file, either the shipped one or a copy
 * whose ad section a test has swapped. JSON replies go through one helper that checks the status
 * and returns the parsed body, so tests read fields straight from its result. The fill test also
 * compares what the client counted with what the server recorded, so its requests must come before
 * that query.
 */
#include "server/ad_routes.h"

#include "server/reference_server.h"
#include "tests/server/standard_server.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>
#include <zlib.h>

#include <cmath>
#include <fstream>

namespace {

using nlohmann::ordered_json;

// Parses the file anew on each call, so a caller may change its copy freely. A missing or
// malformed file makes the parse throw, which fails the calling test.
ordered_json ShippedDocument()
{
    std::ifstream in(SourceDir() / "server" / "data" / "GameConfig.json");
    return ordered_json::parse(in);
}

/// The shipped document with its ad section replaced, written where a server can read it.
std::filesystem::path WithAdSection(const TempDir& folder, ordered_json section)
{
    ordered_json document = ShippedDocument();
    document[std::string(AdRoutes::kConfigSection)] = std::move(section);
    const std::filesystem::path file = folder / "GameConfig.json";
    // The unnamed stream closes at the end of this statement, so the whole text is on disk before
    // the path is returned and a server opens it.
    std::ofstream(file) << document.dump();
    return file;
}

// A failed status check does not stop the test, and the body is returned all the same. Without a
// reply the result is null; a body that is not JSON gives a discarded value instead of an
// exception.
ordered_json Get(httplib::Client& client, const std::string& path, int expectedStatus)
{
    const httplib::Result reply = client.Get(path);
    if (!reply) {
        ADD_FAILURE() << path << ": no reply";
        return {};
    }
    EXPECT_EQ(reply->status, expectedStatus) << path;
    return ordered_json::parse(reply->body, nullptr, false);
}

// Reads four bytes as a big-endian number, the order PNG uses: 00 00 01 02 gives 258. The caller
// must make sure that four bytes exist from `at` on.
std::uint32_t Big32(std::string_view bytes, std::size_t at)
{
    std::uint32_t value = 0;
    // The cast to unsigned char keeps a byte of 0x80 or more from being sign-extended over the
    // higher bits.
    for (std::size_t i = 0; i < 4; ++i)
        value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

TEST(AdRoutes, ReadsPlacementsFromTheConfigAndRefusesBadOnes)
{
    Result<AdRoutes::Options> shipped = AdRoutes::ReadConfig(ShippedDocument());
    ASSERT_TRUE(shipped.Ok()) << shipped.GetError().message;
    EXPECT_EQ(shipped->placements.size(), 5u);
    for (const auto& [id, placement] : shipped->placements)
        EXPECT_FALSE(placement.waterfall.empty()) << id;
    EXPECT_TRUE(AdRoutes::ReadConfig(ordered_json::object()).Ok()); // no section: no placements

    // The placement cases below start from this one and change one key, or keep it whole under a
    // bad id.
    const ordered_json good {{"format", "Banner"}, {"networks", {{{"firm", 8}, {"fillRate", 0.5}, {"ecpm", 3}}}}};
    struct Case {
        const char* what;
        ordered_json section;
    };
    const auto with = [&good](const char* key, ordered_json value) {
        ordered_json placement = good;
        placement[key] = std::move(value);
        return ordered_json {{"placements", {{"p", placement}}}};
    };
    // The explicit array() keeps the outer braces a list holding one network object.
    const auto network = [](ordered_json fill, ordered_json ecpm) {
        return ordered_json::array({{{"firm", 8}, {"fillRate", std::move(fill)}, {"ecpm", std::move(ecpm)}}});
    };
    const Case cases[] = {
        {"a section that is no object", ordered_json::array()},
        {"a fill rate above 1", with("networks", network(1.5, 3))},
        {"a negative fill rate", with("networks", network(-0.1, 3))},
        {"a fill rate as text", with("networks", network("half", 3))},
        {"a negative eCPM", with("networks", network(0.5, -1))},
        {"no networks", with("networks", ordered_json::array())},
        {"an unknown format", with("format", "Popup")},
        {"a placement id with a path in it", {{"placements", {{"../p", good}}}}},
        {"a seed below zero", {{"seed", -4}}},
    };
    // The document holds the ad section alone. An empty document was accepted above, so the absent
    // rest is not what gets refused here.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(AdRoutes::ReadConfig({{AdRoutes::kConfigSection, c.section}}).Ok());
    }
}

TEST(AdRoutes, FillsAtEachPlacementsRateWithItsECpmAndSaysWhyItDoesNot)
{
    TempDir folder;
    // Rates 1 and 0 give outcomes that do not depend on the draw, so those placements are checked
    // exactly; only "half" needs a statistical check. In "second" the dearer network never fills,
    // so the ad has to come from the next one.
    const ordered_json section {{"seed", 7},
        {"placements",
            {{"always", {{"format", "RewardedVideo"}, {"networks", {{{"firm", 28}, {"fillRate", 1}, {"ecpm", 44.5}}}}}},
                {"never", {{"format", "Interstitial"}, {"networks", {{{"firm", 8}, {"fillRate", 0}, {"ecpm", 10}}}}}},
                {"half", {{"format", "Banner"}, {"networks", {{{"firm", 22}, {"fillRate", 0.5}, {"ecpm", 2}}}}}},
                {"second",
                    {{"format", "Splash"},
                        {"networks",
                            {{{"firm", 15}, {"fillRate", 0}, {"ecpm", 90}},
                                {{"firm", 29}, {"fillRate", 1}, {"ecpm", 12}}}}}}}}};
    // The folder is declared before the server, so it is destroyed after it.
    const std::unique_ptr<ReferenceServer> server = StartStandardServer(WithAdSection(folder, section));
    ASSERT_NE(server, nullptr);
    httplib::Client client("127.0.0.1", server->Port());

    const ordered_json served = Get(client, "/ads/placements/always/ad?request=abc", 200);
    // A const JSON object cannot create a missing member, so its presence is asserted before the
    // nested fields are read.
    ASSERT_TRUE(served.contains("ad")) << served.dump();
    EXPECT_EQ(served["ad"]["network_firm_id"], 28);
    EXPECT_EQ(served["ad"]["ecpm"], 44.5);
    EXPECT_EQ(served["ad"]["adsource_index"], 0);
    EXPECT_EQ(served["ad"]["id"], "always-abc");
    const ordered_json fromSecond = Get(client, "/ads/placements/second/ad", 200);
    EXPECT_EQ(fromSecond["ad"]["network_firm_id"], 29);
    EXPECT_EQ(fromSecond["ad"]["adsource_index"], 1);

    // Having no ad to give is a normal answer, status 200 with an error object; only an unknown
    // placement is a 404.
    const ordered_json none = Get(client, "/ads/placements/never/ad", 200);
    EXPECT_EQ(none["error"]["code"], AdRoutes::kNoFillCode);
    const ordered_json unknown = Get(client, "/ads/placements/nothere/ad", 404);
    EXPECT_EQ(unknown["error"]["code"], AdRoutes::kUnknownPlacementCode);
    EXPECT_FALSE(Get(client, "/ads/placements/bad%2Fid/ad", 404).contains("ad"));
    // A request id that is not a plain token is not echoed back.
    EXPECT_EQ(Get(client, "/ads/placements/always/ad?request=%3Cb%3E", 200)["ad"]["id"], "always-0");

    // Half filled, within five standard deviations of a binomial draw.
    constexpr int kRequests = 400;
    int filled = 0;
    for (int i = 0; i < kRequests; ++i)
        filled += Get(client, "/ads/placements/half/ad", 200).contains("ad") ? 1 : 0;
    // The expected count is 200 and one deviation is sqrt(400 * 0.25) = 10, so 150 to 250 filled
    // replies pass.
    const double spread = 5 * std::sqrt(kRequests * 0.25);
    EXPECT_NEAR(filled, kRequests / 2, spread);
    const AdRoutes::Counts counts = AdRoutes::CountsOf(server->Database(), "half");
    EXPECT_EQ(counts.asked, kRequests);
    EXPECT_EQ(counts.filled, filled);
    // An eCPM is the price of a thousand ads: at 2, each filled request earns 0.002, and 200 of
    // them 0.4.
    EXPECT_NEAR(counts.revenue, filled * 2 / 1000.0, 1e-9);

    // The waterfall as configured; and none of it in the document the game is served.
    const ordered_json placement = Get(client, "/ads/placements/second", 200);
    EXPECT_EQ(placement["networks"][0]["ecpm"], 90);
    EXPECT_EQ(placement["networks"][1]["fillRate"], 1);
    const ordered_json config = Get(client, "/config/GameConfig.json", 200);
    EXPECT_FALSE(config.contains(AdRoutes::kConfigSection));
}

TEST(AdRoutes, ServesEachCreativesPictureAsAValidPng)
{
    const std::unique_ptr<ReferenceServer> server
        = StartStandardServer(SourceDir() / "server" / "data" / "GameConfig.json");
    ASSERT_NE(server, nullptr);
    httplib::Client client("127.0.0.1", server->Port());
    const httplib::Result reply = client.Get("/ads/creatives/3.png");
    ASSERT_TRUE(reply);
    ASSERT_EQ(reply->status, 200);
    EXPECT_EQ(reply->get_header_value("Content-Type"), "image/png");
    const std::string& png = reply->body;
    // The signature takes 8 bytes and the IHDR chunk 25, so past this check the fixed offsets
    // below lie inside the body.
    ASSERT_GT(png.size(), 33u);
    EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    EXPECT_EQ(png.substr(12, 4), "IHDR");
    const std::uint32_t width = Big32(png, 16);
    const std::uint32_t height = Big32(png, 20);
    EXPECT_GT(width, 0u);
    // Every chunk's CRC holds, and the image data inflates to whole filtered rows.
    std::string rows;
    // `at` stands on a chunk's length field. A chunk is length, type, data and CRC, 12 bytes plus
    // its data, so the walk stops when fewer than 12 remain.
    for (std::size_t at = 8; at + 12 <= png.size();) {
        const std::uint32_t length = Big32(png, at);
        ASSERT_LE(at + 12 + length, png.size());
        // The CRC covers the type and the data but not the length field, hence four bytes more
        // than the length.
        const std::string_view typed(png.data() + at + 4, length + 4);
        const auto crc = static_cast<std::uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(typed.data()), static_cast<uInt>(typed.size())));
        EXPECT_EQ(crc, Big32(png, at + 8 + length)) << typed.substr(0, 4);
        if (typed.substr(0, 4) == "IDAT") {
            // Each row is one filter byte and three bytes per pixel: 2 by 2 pixels would be 2 * 7
            // = 14 bytes. Inflating a chunk on its own also requires the whole image stream to sit
            // in a single IDAT.
            std::string inflated(static_cast<std::size_t>(height) * (width * 3 + 1), '\0');
            uLongf size = inflated.size();
            // `size` goes in as the room available and comes out as the bytes written: too much
            // data fails the call, too little fails the comparison after it.
            ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(inflated.data()), &size,
                          reinterpret_cast<const Bytef*>(typed.data() + 4), length),
                Z_OK);
            EXPECT_EQ(size, inflated.size());
        }
        at += 12 + length;
    }
    EXPECT_EQ(client.Get("/ads/creatives/9.png")->status, 404);
}

} // namespace
