/*
 * Covers the text steps around a config document: building its URL, parsing it, filling in
 * settings and masking secrets for the log. Literal input goes straight into ConfigDocument's
 * functions, so no server, file or clock takes part. The tests are independent of each other.
 */
#include "engine/core/settings.h"
#include "game/config/config_document.h"

#include <gtest/gtest.h>

namespace {

TEST(ConfigDocument, RemoteUrlGetsTheVersionAndTheTime)
{
    struct Case {
        const char* format;
        const char* expected;
    };
    // {0} becomes the version wherever it occurs and {1} the time in milliseconds. An unknown {2}
    // and an unclosed {1 stay in the URL unchanged.
    for (const Case& c : {Case {"http://h/config.json?version={0}&t={1}", "http://h/config.json?version=1.2.3&t=1767225600123"},
             Case {"http://h/{0}/{0}.json", "http://h/1.2.3/1.2.3.json"}, Case {"http://h/plain.json", "http://h/plain.json"},
             Case {"http://h/{2}{1", "http://h/{2}{1"}}) {
        SCOPED_TRACE(c.format);
        EXPECT_EQ(ConfigDocument::FormatUrl(c.format, "1.2.3", 1767225600123), c.expected);
    }
}

TEST(ConfigDocument, OnlyADocumentWithRecordsParses)
{
    struct Case {
        const char* text;
        const char* mentions; // empty: parses
    };
    // 1e400 is too large for a double, so it is refused as an overflow instead of becoming
    // infinity; column 20 is where that number begins.
    for (const Case& c : {Case {R"({"configs": [{}]})", ""}, Case {"<html><body>Log in to the hotel network</body></html>", "not a JSON document"},
             Case {"", "not a JSON document"}, Case {R"({"configs": [{"x": 1e400}]})", "column 20: number overflow"}, Case {"[1, 2]", "not a JSON object"}, Case {"{}", "no \"configs\""},
             Case {R"({"configs": {}})", "no \"configs\""}, Case {R"({"configs": []})", "empty"},
             Case {R"({"configs": [{}, "x"]})", "not an object"}}) {
        SCOPED_TRACE(c.text);
        Result<nlohmann::json> parsed = ConfigDocument::Parse(c.text);
        // Parsing must succeed exactly when no error text is listed. A mismatch ends the test
        // here, before the error is read.
        ASSERT_EQ(parsed.Ok(), std::string_view(c.mentions).empty());
        if (!parsed) {
            EXPECT_NE(parsed.GetError().message.find(c.mentions), std::string::npos) << parsed.GetError().message;
        }
    }
}

TEST(ConfigDocument, SettingsAreExpandedInEveryText)
{
    Settings settings;
    settings.Set("serverHost", "http://127.0.0.1:9000");
    settings.Set("adAppKey", "k-123");
    nlohmann::json document = nlohmann::json::parse(
        R"({"configs": [{"serverURL": [{"urls": ["${serverHost}/redpacket"]}], "adConfigs": [{"appKey": "${adAppKey}"}], "MaxLives": 5}]})");
    // Works on the document in place and reaches strings nested in arrays and objects; the number
    // 5 stays a number.
    ConfigDocument::ExpandSettings(document, settings);
    EXPECT_EQ(document["configs"][0]["serverURL"][0]["urls"][0], "http://127.0.0.1:9000/redpacket");
    EXPECT_EQ(document["configs"][0]["adConfigs"][0]["appKey"], "k-123");
    EXPECT_EQ(document["configs"][0]["MaxLives"], 5);
}

TEST(ConfigDocument, SecretValuesNeverReachTheLog)
{
    struct Case {
        const char* text;
        const char* expected;
    };
    // Only string values under secret keys are masked: appID, the number 12 and a note whose value
    // is appKey stay. Escaped quotes do not end a value early, and a value cut off by the end of
    // the text is masked and given a closing quote.
    for (const Case& c : {Case {R"({"appKey": "s3cr3t", "appID": "a1"})", R"({"appKey": "***", "appID": "a1"})"},
             Case {R"({"adConfigs":[{"appKey" :  "with \"quotes\" inside"}]})", R"({"adConfigs":[{"appKey" :  "***"}]})"},
             Case {R"({"thinkingdataKey":"t","apiSecret":"s","authToken":"x","password":"p"})",
                 R"({"thinkingdataKey":"***","apiSecret":"***","authToken":"***","password":"***"})"},
             Case {R"({"appKey": 12, "note": "appKey"})", R"({"appKey": 12, "note": "appKey"})"},
             Case {R"x({"configs": [{"appKey": "cut off)x", R"x({"configs": [{"appKey": "***")x"}}) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ConfigDocument::RedactSecrets(c.text), c.expected);
    }
    // The first 10 characters are kept, followed by the full size of 300 bytes.
    EXPECT_EQ(ConfigDocument::Excerpt(std::string(300, 'x'), 10), "xxxxxxxxxx... (300 bytes)");
}

} // namespace
