/*
 * Checks the string, file and date helpers in Strings, mostly through tables of input and expected
 * output. The awkward inputs carry the weight: empty text, bytes beyond ASCII, embedded zero
 * bytes, a missing file and a moment before 1970. Files are written into a TempDir made for the
 * test.
 */
#include "engine/core/text.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

TEST(Strings, TrimsOnlyTheCharactersAskedFor)
{
    struct Case { std::string_view text; std::string_view characters; std::string_view expected; };
    for (const Case& c : {Case {" \t\r\n value \f\v", Strings::kWhiteSpace, "value"},
             Case {"  inner  space  ", Strings::kWhiteSpace, "inner  space"}, Case {" \t\n ", Strings::kWhiteSpace, ""},
             Case {"", Strings::kWhiteSpace, ""}, Case {"\r\n chunked \t", " \t", "\r\n chunked"},
             Case {"- title -\n", " \t\r\n-", "title"}}) {
        SCOPED_TRACE(testing::Message() << '"' << c.text << '"');
        EXPECT_EQ(Strings::Trim(c.text, c.characters), c.expected);
    }
}

TEST(Strings, ComparesNamesButForTheCaseOfAsciiLetters)
{
    EXPECT_TRUE(Strings::SameName("Content-Length", "content-LENGTH"));
    EXPECT_FALSE(Strings::SameName("Content-Length", "Content-Lengt"));
    EXPECT_FALSE(Strings::SameName("Content-Length", "Content_Length"));
    // Bytes beyond ASCII compare as they are: 'Ä' and 'ä' differ in UTF-8.
    EXPECT_FALSE(Strings::SameName("\xC3\x84", "\xC3\xA4"));
    EXPECT_EQ(Strings::Lower("Keep-Alive \xC3\x84Z"), "keep-alive \xC3\x84z");
}

TEST(Strings, ReadsAWholeFileByteForByteAndNothingForAMissingOne)
{
    TempDir dir;
    // The length of 14 is given because a plain literal would end at the zero byte. The 70000
    // further bytes make the file 70014 long.
    const std::string bytes = std::string("line\r\n\0binary\xFF", 14) + std::string(70000, 'x');
    // The temporary stream closes at the semicolon, so the bytes are on disk before the file is
    // read.
    std::ofstream(dir / "file.bin", std::ios::binary) << bytes;
    std::ofstream(dir / "empty.txt", std::ios::binary);

    EXPECT_EQ(Strings::ReadWholeFile(dir / "file.bin"), bytes);
    EXPECT_EQ(Strings::ReadWholeFile(dir / "empty.txt"), "");
    // A missing file gives nullopt, which keeps it apart from the empty file above.
    EXPECT_EQ(Strings::ReadWholeFile(dir / "missing.txt"), std::nullopt);
}

TEST(Strings, WritesTheUtcDayOfAMoment)
{
    using namespace std::chrono;
    struct Case { system_clock::time_point at; std::string_view expected; };
    for (const Case& c : {Case {sys_days {2026y / January / 1}, "2026-01-01"},
             Case {sys_days {2026y / December / 31} + hours(23) + minutes(59) + seconds(59), "2026-12-31"},
             Case {sys_days {2028y / February / 29} + hours(12), "2028-02-29"},
             Case {sys_days {1969y / December / 31} + hours(23), "1969-12-31"}}) {
        SCOPED_TRACE(c.expected);
        // The last case lies one hour before the epoch. Rounding towards zero would give
        // 1970-01-01, so the day has to be rounded down.
        EXPECT_EQ(Strings::DayUtc(c.at), c.expected);
    }
}
