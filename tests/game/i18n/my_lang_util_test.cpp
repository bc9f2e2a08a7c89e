/*
 * Checks a scrambler that combines each UTF-16 code unit with a repeating key by XOR, so applying
 * the same key twice gives the text back. The hex and UTF-8 conversions carry such text in and out
 * of files.
 */
#include "game/i18n/my_lang_util.h"

#include <gtest/gtest.h>

namespace {

const std::u16string kKey = u"k7Qz";

}

TEST(MyLangUtil, ScramblesAndUnscramblesEveryCodeUnit)
{
    struct Case {
        const char* name;
        std::u16string plain;
    };
    // The NUL case gives its length, or the string would end after x. The last case is the key
    // twice, which scrambles to NULs alone.
    const Case cases[] = {
        {"empty", u""},
        {"latin", u"withdraw 30"},
        {"chinese", u"猜歌赢现金红包"},
        {"surrogate pair", u"a\U0001F9E7b"},
        {"kept NUL", std::u16string(u"x\0y", 3)},
        {"a key character", std::u16string(u"k7Qzk7Qz")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Result<std::u16string> scrambled = MyLangUtil::Encrypt(c.plain, kKey);
        ASSERT_TRUE(scrambled);
        ASSERT_EQ(scrambled->size(), c.plain.size());
        if (!c.plain.empty()) {
            EXPECT_NE(*scrambled, c.plain);
        }
        Result<std::u16string> back = MyLangUtil::Decrypt(*scrambled, kKey);
        ASSERT_TRUE(back);
        EXPECT_EQ(*back, c.plain);
    }
}

TEST(MyLangUtil, CombinesPositionsOneKeyLengthApartWithTheSameKeyCharacter)
{
    const std::u16string plain = u"AAAAA";
    Result<std::u16string> scrambled = MyLangUtil::Encrypt(plain, kKey);
    ASSERT_TRUE(scrambled);
    // The key has four characters, so position 4 uses character 4 % 4 = 0 again.
    EXPECT_EQ((*scrambled)[0], (*scrambled)[4]);
    EXPECT_EQ((*scrambled)[0], char16_t(u'A' ^ u'k'));
    EXPECT_EQ((*scrambled)[1], char16_t(u'A' ^ u'7'));
    // Scrambling the key with itself gives NULs, which stay in the text.
    Result<std::u16string> zeros = MyLangUtil::Encrypt(kKey, kKey);
    ASSERT_TRUE(zeros);
    EXPECT_EQ(*zeros, std::u16string(4, u'\0'));
}

TEST(MyLangUtil, RefusesAnEmptyKeyAndLeavesTheDataAsItWas)
{
    EXPECT_FALSE(MyLangUtil::Encrypt(u"abc", u""));
    EXPECT_FALSE(MyLangUtil::Decrypt(u"abc", u""));

    const std::u16string data = u"scrambled";
    const std::u16string copy = data;
    ASSERT_TRUE(MyLangUtil::Decrypt(data, kKey));
    EXPECT_EQ(data, copy);
}

TEST(MyLangUtil, KeepsScrambledTextAsHexOfItsCodeUnits)
{
    // The length is given because the first unit is NUL. Each unit becomes four lower-case digits,
    // so 0 is written 0000.
    const std::u16string units = std::u16string(u"\0\xD83E\xDDE7\x7EA2", 4);
    const std::string hex = MyLangUtil::ToHex(units);
    EXPECT_EQ(hex, "0000d83edde77ea2");
    Result<std::u16string> back = MyLangUtil::FromHex(hex);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, units);
    // Three digits don't make a whole code unit, and z is no hex digit.
    EXPECT_FALSE(MyLangUtil::FromHex("123"));
    EXPECT_FALSE(MyLangUtil::FromHex("12zz"));
}

TEST(MyLangUtil, ConvertsBetweenUtf8AndUtf16)
{
    const std::string utf8 = "红包 \xF0\x9F\xA7\xA7 $";
    const std::u16string utf16 = MyLangUtil::ToUtf16(utf8);
    EXPECT_EQ(utf16, u"红包 \U0001F9E7 $");
    EXPECT_EQ(MyLangUtil::ToUtf8(utf16), utf8);
    // Broken input becomes replacement characters rather than garbage.
    EXPECT_EQ(MyLangUtil::ToUtf16("a\xC3"), u"a\xFFFD");
    // Half of a surrogate pair is no character, so it becomes U+FFFD, which is EF BF BD in UTF-8.
    EXPECT_EQ(MyLangUtil::ToUtf8(std::u16string(1, u'\xD800')), "\xEF\xBF\xBD");
}
