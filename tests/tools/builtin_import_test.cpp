// Replacing built-in songs with recordings of their titles: all or nothing.

#include "engine/audio/mp3_decoder.h"
#include "tests/support/import/track_maker.h"
#include "tests/support/temp_dir.h"
#include "tools/import/builtin_import.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>

namespace {

// Binary mode keeps the bytes as they are, which the comparison of the table before and after a
// refused run needs. A file that cannot be opened gives an empty string.
std::string ReadText(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The parent folders are made first, because a stream opened in a folder that does not exist fails
// without a word.
void WriteText(const std::filesystem::path& file, const std::string& text)
{
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

// One output folder goes through three runs in turn: refused for want of a table, refused for a
// bad mapping, then accepted. The later checks rest on the two refusals having changed nothing.
TEST(BuiltinImport, MappedTitlesGetTheirFilesAndABadSourceLeavesTheFolderAsItWas)
{
    // The file names below depend on this place: the indexes count from 0 but the second number in
    // a file name counts from 1, so [2][4] is 2_5.text and [0][0] is 0_1.text.
    ASSERT_EQ(BuiltinTitles()[2][4], "爱拼才会赢");
    TempDir folder;
    const std::filesystem::path out = folder / "LocalMusic";
    for (const char* name : {"first.flac", "second.ogg"}) {
        TrackSpec spec;
        spec.file = folder / "recordings" / name;
        spec.container = std::string(name).ends_with(".ogg") ? Container::Ogg : Container::Flac;
        spec.seconds = 35;
        ASSERT_TRUE(MakeTrack(spec).Ok());
    }
    // These two files are the ones the good mapping replaces, so their text shows whether a
    // refused run has touched them.
    WriteText(out / "0_1.text", "the file before");
    WriteText(out / "2_5.text", "the file before");
    // Without a table the folder's songs cannot be told apart: nothing is done.
    WriteText(folder / "one.csv", "吻别,recordings/first.flac\n");
    Result<BuiltinImportReport> untold = ImportBuiltinSongs(folder / "one.csv", out, ImportOptions {});
    ASSERT_FALSE(untold.Ok());
    EXPECT_NE(untold.GetError().message.find("titles.json"), std::string::npos) << untold.GetError().message;
    // The table the build packages: the demo pieces under their own titles.
    std::filesystem::copy_file(BuildDir() / "assets" / "LocalMusic" / "titles.json", out / "titles.json");
    // Kept as text for the byte comparison after the refused run, and parsed further down to
    // compare the titles that were not replaced.
    const std::string tableBefore = ReadText(out / "titles.json");
    WriteText(folder / "recordings" / "broken.wav", "RIFF and nothing else");
    ImportOptions options;
    options.jobs = 2;

    // Each fault is named; nothing in the folder changes.
    WriteText(folder / "bad.csv", "title,source\n吻别,recordings/first.flac\n爱拼才会赢,recordings/missing.mp3\n"
                                  "一曲相思,recordings/broken.wav\n不在表里,recordings/second.ogg\n吻别,recordings/second.ogg\n");
    Result<BuiltinImportReport> refused = ImportBuiltinSongs(folder / "bad.csv", out, options);
    ASSERT_FALSE(refused.Ok());
    const std::string& message = refused.GetError().message;
    for (const char* named : {"missing.mp3", "broken.wav", "不在表里", "line 6"})
        EXPECT_NE(message.find(named), std::string::npos) << named << " in: " << message;
    EXPECT_EQ(message.find("first.flac"), std::string::npos) << "a good source is not an error";
    EXPECT_EQ(ReadText(out / "titles.json"), tableBefore);
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(out)) {
        if (entry.path().filename() == "titles.json")
            continue;
        // Counting the files catches a stray clip or temporary file, and the first line catches a
        // replaced one.
        ++files;
        std::ifstream in(entry.path());
        std::string text;
        std::getline(in, text);
        EXPECT_EQ(text, "the file before") << entry.path();
    }
    EXPECT_EQ(files, 2U);

    // This mapping has no header line and puts one title in quotes; both forms have to be
    // accepted. The sources are relative to the folder of the mapping file.
    WriteText(folder / "good.csv", "吻别,recordings/first.flac\n\"爱拼才会赢\",recordings/second.ogg\n");
    Result<BuiltinImportReport> report = ImportBuiltinSongs(folder / "good.csv", out, options);
    ASSERT_TRUE(report.Ok()) << report.GetError().message;
    EXPECT_EQ(report->written, (std::vector<std::string> {"0_1.text", "2_5.text"}));
    // The 2 written and the 38 kept add up to the 40 titles of the table.
    EXPECT_EQ(report->kept.size(), 38U);
    for (const char* file : {"0_1.text", "2_5.text"}) {
        Result<AudioClip> clip = Mp3Decoder::DecodeFile(out / file);
        ASSERT_TRUE(clip.Ok()) << clip.GetError().message;
        // The sources last 35 s, so a length of 20 to 25 s shows that a section was cut and not
        // the whole recording encoded.
        EXPECT_GE(clip->Length(), 20);
        EXPECT_LE(clip->Length(), 25);
    }
    // The table names the recordings where they went; the pieces left in place keep theirs.
    const nlohmann::json table = nlohmann::json::parse(ReadText(out / "titles.json"));
    const nlohmann::json before = nlohmann::json::parse(tableBefore);
    EXPECT_EQ(table["titles"][0][0], "吻别");
    EXPECT_EQ(table["titles"][2][4], "爱拼才会赢");
    EXPECT_EQ(table["titles"][0][1], before["titles"][0][1]);
    EXPECT_EQ(table["titles"][3][9], before["titles"][3][9]);
    // The temporary file of the table must not stay behind after a run that went through.
    EXPECT_FALSE(std::filesystem::exists(out / "titles.json.import"));
}

} // namespace
