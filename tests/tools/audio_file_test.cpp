// Reading one audio file: what is not audio, what is damaged, and what the decoders keep to
// themselves.

#include "tests/support/import/track_maker.h"
#include "tests/support/temp_dir.h"
#include "tools/import/audio_file.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

// The folder of the file has to exist already; the stream does not create it.
void WriteBytes(const std::filesystem::path& file, const std::string& bytes)
{
    // The stream is a temporary, so the bytes are flushed and the file is closed at the end of
    // this statement, before a reader opens it.
    std::ofstream(file, std::ios::binary) << bytes;
}

TEST(AudioFile, FilesThatAreNotAudioAreToldSo)
{
    struct Case {
        std::string name;
        std::string bytes;
    };
    // Text, nothing at all under two extensions, and 5000 equal bytes, which hold no RIFF header.
    // The extension alone must not make a file pass as audio.
    const std::vector<Case> cases {
        {"notes.mp3", "a text file, named as a song\n"},
        {"empty.mp3", ""},
        {"empty.flac", ""},
        {"noise.wav", std::string(5000, '\x5a')},
    };
    TempDir folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(folder / c.name, c.bytes);
        Result<PcmAudio> audio = ReadAudioFile(folder / c.name);
        ASSERT_FALSE(audio.Ok());
        const std::string& message = audio.GetError().message;
        // rfind with position 0 matches at the very start or not at all, so the message has to
        // open with the full path of the file.
        EXPECT_EQ(message.rfind((folder / c.name).string() + ": not audio", 0), 0U) << message;
        // The file is there, so the message must not suggest that it is missing.
        EXPECT_EQ(message.find("exist"), std::string::npos) << message;
    }
    // A path with no file behind it is a different fault: it carries the system's reason and not
    // the "not audio" wording.
    Result<PcmAudio> missing = ReadAudioFile(folder / "gone.flac");
    ASSERT_FALSE(missing.Ok());
    EXPECT_NE(missing.GetError().message.find("cannot be read (No such file or directory)"), std::string::npos)
        << missing.GetError().message;
}

TEST(AudioFile, ACutFlacIsDamaged)
{
    TempDir folder;
    TrackSpec spec;
    spec.file = folder / "whole.flac";
    spec.container = Container::Flac;
    spec.seconds = 30;
    spec.title = "Cut Short";
    ASSERT_TRUE(MakeTrack(spec).Ok());
    // The whole file has to read first, so that the failures below can be put down to the cut.
    ASSERT_TRUE(ReadAudioFile(spec.file).Ok());

    const auto size = std::filesystem::file_size(spec.file);
    // A file of 1,000,000 bytes would be cut to 20,000, then 500,000, then 900,000. Each round
    // copies the whole file again, because the cut of the round before has shortened the copy.
    for (const double kept : {0.02, 0.5, 0.9}) {
        SCOPED_TRACE(kept);
        const std::filesystem::path cut = folder / "cut.flac";
        std::filesystem::copy_file(spec.file, cut, std::filesystem::copy_options::overwrite_existing);
        std::filesystem::resize_file(cut, static_cast<std::uintmax_t>(static_cast<double>(size) * kept));
        Result<PcmAudio> audio = ReadAudioFile(cut);
        ASSERT_FALSE(audio.Ok()) << audio->Seconds() << " s read";
        EXPECT_NE(audio.GetError().message.find(": damaged"), std::string::npos) << audio.GetError().message;
    }
}

TEST(AudioFile, MpegNotesAboutDamagedFramesStayOffTheTerminal)
{
    TempDir folder;
    TrackSpec spec;
    spec.file = folder / "song.mp3";
    spec.container = Container::Mp3;
    spec.seconds = 12;
    ASSERT_TRUE(MakeTrack(spec).Ok());
    // A run of zeros in the middle: the decoder loses the frames there and finds them again.
    std::string bytes;
    {
        std::ifstream in(spec.file, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    // The zeros start at the middle byte, so the file must hold at least 6000 bytes for the 3000
    // to fit before its end.
    std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() / 2), bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() / 2 + 3000), '\0');
    WriteBytes(folder / "holed.mp3", bytes);
    WriteBytes(folder / "text.mp3", "no frames at all\n");

    // The capture works on the file descriptor, so lines printed by a C library count as well. It
    // spans just the two reads, and it has to end before the checks so their own output is not
    // swallowed.
    testing::internal::CaptureStderr();
    Result<PcmAudio> holed = ReadAudioFile(folder / "holed.mp3");
    Result<PcmAudio> text = ReadAudioFile(folder / "text.mp3");
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(printed, "");
    ASSERT_TRUE(holed.Ok()) << holed.GetError().message;
    // The lost frames may cost half a second at most: the clip has to go on after the hole and not
    // stop at the middle, near 6 s.
    EXPECT_NEAR(holed->Seconds(), 12, 0.5);
    EXPECT_EQ(holed->rate, 44100);
    ASSERT_FALSE(text.Ok());
    EXPECT_NE(text.GetError().message.find("not audio"), std::string::npos) << text.GetError().message;
}

} // namespace
