#include "server/report_routes.h"

#include "server/reference_server.h"
#include "tests/server/standard_server.h"
#include "server/server_database.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <sstream>

namespace {

std::string ShortForm(std::string_view text)
{
    return std::string(text) + std::string(4, '\0');
}

std::string LongForm(std::string_view text)
{
    const auto total = static_cast<std::uint32_t>(text.size() + 8);
    std::string body(2, '\0');
    for (int shift = 24; shift >= 0; shift -= 8)
        body.push_back(static_cast<char>((total >> shift) & 0xFF));
    return body + std::string(text) + std::string(2, '\0');
}

TEST(ReportRoutes, UnframesBothFormsAndFlagsAnythingElse)
{
    using Framing = ReportRoutes::Framing;
    const std::string big(40000, 'q');
    struct Case {
        const char* name;
        std::string body;
        Framing framing;
        std::string text;
    };
    std::string longAsShort = big + std::string(4, '\0'); // too long for the short form
    std::string wrongLength = LongForm(big);
    wrongLength[5] = static_cast<char>(wrongLength[5] + 1);
    const std::vector<Case> cases {
        {"empty text", ShortForm(""), Framing::Short, ""},
        {"short", ShortForm(R"({"eventName":"Level"})"), Framing::Short, R"({"eventName":"Level"})"},
        {"longest short", ShortForm(std::string(32763, 'a')), Framing::Short, std::string(32763, 'a')},
        {"shortest long", LongForm(std::string(32764, 'b')), Framing::Long, std::string(32764, 'b')},
        {"long", LongForm(big), Framing::Long, big},
        {"no zero bytes", "plain", Framing::Bad, ""},
        {"nothing", "", Framing::Bad, ""},
        {"a long text in the short form", longAsShort, Framing::Bad, ""},
        {"a length that disagrees", wrongLength, Framing::Bad, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ReportRoutes::Unframed unframed = ReportRoutes::Unframe(c.body);
        EXPECT_EQ(unframed.framing, c.framing);
        EXPECT_EQ(unframed.text, c.text);
    }
}

TEST(ReportRoutes, StoresEveryReportByteForByteAndDumpsThemAsJsonLines)
{
    const std::unique_ptr<ReferenceServer> server = StartStandardServer();
    ASSERT_TRUE(server);
    httplib::Client client("127.0.0.1", server->Port());

    const std::string event = R"({"eventName":"Level","parameters":{"levelId":"3"}})";
    const std::string error = "ErrorCondition:坏了\n";
    const auto post = [&client](const std::string& path, const std::string& body) {
        httplib::Result result = client.Post(path, body, "");
        return result ? result->status : -1;
    };
    EXPECT_EQ(post("/event", ShortForm(event)), 200);
    EXPECT_EQ(post("/MusicError", LongForm(std::string(33000, 'e') + error)), 200);
    EXPECT_EQ(post("/event", "unframed"), 400);

    std::ostringstream out;
    ASSERT_TRUE(ReportRoutes::DumpEvents(server->Database(), out).Ok());
    std::istringstream lines(out.str());
    std::vector<nlohmann::json> dumped;
    for (std::string line; std::getline(lines, line);)
        dumped.push_back(nlohmann::json::parse(line));
    ASSERT_EQ(dumped.size(), 3u);
    EXPECT_EQ(dumped[0].at("path"), "/event");
    EXPECT_EQ(dumped[0].at("framing"), "short");
    EXPECT_EQ(dumped[0].at("text"), event);
    EXPECT_EQ(dumped[0].at("bodyBytes"), event.size() + 4);
    EXPECT_TRUE(dumped[0].at("headers").contains("Host"));
    EXPECT_EQ(dumped[1].at("path"), "/MusicError");
    EXPECT_EQ(dumped[1].at("framing"), "long");
    EXPECT_EQ(dumped[1].at("text"), std::string(33000, 'e') + error);
    EXPECT_EQ(dumped[2].at("framing"), "bad");
    EXPECT_EQ(dumped[2].at("bodyBase64"), "dW5mcmFtZWQ=");

    // The raw bytes are kept as they came, zero bytes and all.
    Result<std::vector<ServerDatabase::Row>> raw
        = server->Database().Query("SELECT body FROM reports WHERE path = '/event' ORDER BY id LIMIT 1");
    ASSERT_TRUE(raw.Ok());
    EXPECT_EQ(std::get<std::string>((*raw).at(0).at(0)), ShortForm(event));
}

} // namespace
