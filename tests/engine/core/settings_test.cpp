/*
 * Checks how Settings loads JSON, returns values as text and expands ${name} references. Expansion
 * happens on reading, so a changed value shows in the settings that refer to it. References that
 * are unknown or circular stay as written and log a warning, which LogCapture counts.
 */
#include "engine/core/log.h"
#include "engine/core/settings.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <utility>
#include <vector>

TEST(Settings, ExpandsReferencesAndOverrides)
{
    TempDir dir;
    // The stream is a temporary, so the file is written and closed at the end of this statement,
    // before Load reads it.
    std::ofstream(dir / "Settings.json") << R"({"serverHost": "http://127.0.0.1:8620",
        "gameServer": "${serverHost}/redpacket", "port": 8620, "debug": true})";
    Result<Settings> loaded = Settings::Load(dir / "Settings.json");
    // Must be an ASSERT, as the next statement dereferences the result.
    ASSERT_TRUE(loaded.Ok()) << loaded.GetError().message;
    Settings& settings = *loaded;

    EXPECT_EQ(settings.Get("gameServer"), "http://127.0.0.1:8620/redpacket");
    EXPECT_EQ(settings.Get("port"), "8620");
    EXPECT_EQ(settings.Get("debug"), "true");
    EXPECT_EQ(settings.Get("missing", "fallback"), "fallback");

    // Changes serverHost alone; gameServer still holds its reference and so reads with the new
    // port.
    ASSERT_TRUE(settings.Override("serverHost=http://127.0.0.1:9000").Ok());
    EXPECT_EQ(settings.Get("gameServer"), "http://127.0.0.1:9000/redpacket") << "references follow an override";
    EXPECT_EQ(settings.Expand("${serverHost}/config.json"), "http://127.0.0.1:9000/config.json");
    EXPECT_FALSE(settings.Override("no-equals-sign").Ok());
}

TEST(Settings, UnknownAndCircularReferencesStayAsWritten)
{
    LogCapture log;
    Settings settings;
    settings.Set("a", "${b}");
    settings.Set("b", "${a}");
    EXPECT_EQ(settings.Expand("x${nope}y"), "x${nope}y");
    EXPECT_TRUE(log.Contains(LogLevel::Warning, "unknown"));
    // Reading a leads to b, which names a again while a is still being expanded, so that last ${a}
    // is kept.
    EXPECT_EQ(settings.Get("a"), "${a}") << "the cycle is left where it closes";
    EXPECT_TRUE(log.Contains(LogLevel::Warning, "circular"));
}

TEST(Settings, ACycleIsLeftAsWrittenAndReportedOnce)
{
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, const char*>> values;
        const char* read;
        std::string expected;
    };
    // In the second case a gives x and goes on to b, which gives y and then ${a}; that closes the
    // cycle and stays, hence xy${a}.
    const Case cases[] = {
        {"a setting naming itself five times", {{"serverHost", "${serverHost}${serverHost}${serverHost}${serverHost}${serverHost}"}},
            "serverHost", "${serverHost}${serverHost}${serverHost}${serverHost}${serverHost}"},
        {"two settings naming each other", {{"a", "x${b}"}, {"b", "y${a}"}}, "a", "xy${a}"},
        {"a cycle below a good setting", {{"url", "${host}/config"}, {"host", "${alias}"}, {"alias", "${host}"}}, "url",
            "${host}/config"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Settings settings;
        for (const auto& [key, value] : c.values)
            settings.Set(key, value);
        LogCapture log;
        // Reading every key enters the cycle from each of its members, and still one warning is
        // allowed in all the rounds.
        for (int read = 0; read < 100; ++read) {
            for (const auto& [key, value] : c.values)
                (void)settings.Get(key);
        }
        EXPECT_EQ(settings.Get(c.read), c.expected);
        EXPECT_EQ(log.Count(LogLevel::Warning), 1U) << "one cycle, one warning";
        EXPECT_TRUE(log.Contains(LogLevel::Warning, "circular"));
    }
}

TEST(Settings, ASettingNamedTwiceWithoutACycleExpandsBothTimes)
{
    LogCapture log;
    Settings settings;
    settings.Set("scheme", "http");
    settings.Set("host", "${scheme}://h");
    // Naming host twice side by side is no cycle: the first expansion has ended when the second
    // begins.
    EXPECT_EQ(settings.Expand("${host}|${host}"), "http://h|http://h");
    EXPECT_EQ(log.Count(LogLevel::Warning), 0U);
}

TEST(Settings, BadFileIsAnError)
{
    TempDir dir;
    // The array is not closed, so this is not valid JSON.
    std::ofstream(dir / "bad.json") << "[1, 2";
    EXPECT_FALSE(Settings::Load(dir / "bad.json").Ok());
    EXPECT_FALSE(Settings::Load(dir / "absent.json").Ok());
}
