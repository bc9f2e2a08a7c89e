/*
 * Checks that MP3 data decodes to the same sound by each route: from a file, from memory, piece by
 * piece into a sink, and on a worker thread. The synchronous tests take the whole decode as the
 * reference and compare sample by sample. Failures come back as a Result whose message names the
 * source, so tests assert on the Result before they dereference it. For the asynchronous calls,
 * callbacks run only when the main thread drains the dispatcher, so those tests must drain before
 * they look at what arrived.
 */
#include "engine/audio/mp3_decoder.h"
#include "engine/core/dispatcher.h"
#include "engine/core/random.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

std::filesystem::path Assets() { return BuildDir() / "assets"; }

// A file that cannot be opened gives an empty vector, not an error, so callers that need content
// must check the size.
std::vector<std::byte> ReadBytes(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    std::vector<char> chars((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<std::byte> bytes(chars.size());
    std::memcpy(bytes.data(), chars.data(), chars.size());
    return bytes;
}

std::filesystem::path SongPath(int category, int number)
{
    // Category 1, number 4 gives 1_4.text. The songs are MP3 data despite that ending, so decoding
    // must not depend on the extension.
    return Assets() / "LocalMusic" / (std::to_string(category) + "_" + std::to_string(number) + ".text");
}

} // namespace

TEST(Mp3Decoder, MemoryAndFileGiveTheSameClip)
{
    const std::filesystem::path path = Assets() / "Sounds" / "ture.mp3";
    const Result<AudioClip> fromFile = Mp3Decoder::DecodeFile(path);
    const std::vector<std::byte> bytes = ReadBytes(path);
    const Result<AudioClip> fromMemory = Mp3Decoder::Decode(bytes, "chime");
    ASSERT_TRUE(fromFile && fromMemory);
    EXPECT_EQ(fromMemory->Name(), "chime");
    // The sizes must match before std::equal, which takes its length from the first range and
    // would otherwise read past the second.
    ASSERT_EQ(fromFile->Samples().size(), fromMemory->Samples().size());
    EXPECT_TRUE(std::equal(fromFile->Samples().begin(), fromFile->Samples().end(), fromMemory->Samples().begin()));
}

TEST(Mp3Decoder, StreamingGivesTheClipsSamplesPieceByPiece)
{
    const std::filesystem::path path = SongPath(1, 4);
    const Result<AudioClip> whole = Mp3Decoder::DecodeFile(path);
    ASSERT_TRUE(whole);
    std::vector<std::int16_t> streamed;
    std::size_t pieces = 0;
    // The sink receives interleaved samples and copies them, since the span is only a view of the
    // decoder's data. Its empty return value means success and asks for the next piece.
    const Result<Mp3Decoder::StreamFormat> format
        = Mp3Decoder::StreamFile16(path, [&](std::span<const std::int16_t> piece) -> Result<void> {
              streamed.insert(streamed.end(), piece.begin(), piece.end());
              ++pieces;
              return {};
          });
    ASSERT_TRUE(format) << format.GetError().message;
    EXPECT_EQ(format->sampleRate, whole->SampleRate());
    EXPECT_EQ(format->channels, whole->Channels());
    EXPECT_EQ(format->frames, whole->Frames());
    EXPECT_GT(pieces, 10u) << "handed on as it decodes, not held whole";
    // The stream may hand on more samples than the clip holds, so only the clip's length is
    // compared; fewer would make the comparison below overrun.
    ASSERT_GE(streamed.size(), whole->Samples().size());
    EXPECT_TRUE(std::equal(whole->Samples().begin(), whole->Samples().end(), streamed.begin()));

    // The float stream is the same sound before the library rounds it to 16 bits.
    std::vector<float> floats;
    const Result<Mp3Decoder::StreamFormat> formatFloat
        = Mp3Decoder::StreamFile(path, [&](std::span<const float> piece) -> Result<void> {
              floats.insert(floats.end(), piece.begin(), piece.end());
              return {};
          });
    ASSERT_TRUE(formatFloat) << formatFloat.GetError().message;
    EXPECT_EQ(formatFloat->frames, whole->Frames());
    ASSERT_GE(floats.size(), whole->Samples().size());
    int worst = 0;
    // Floats are scaled back to 16-bit steps, so 0.25 becomes 8192. Rounding may differ between
    // the two routes, hence the allowance of two steps.
    for (std::size_t i = 0; i < whole->Samples().size(); ++i)
        worst = std::max(worst, std::abs(whole->Samples()[i] - static_cast<int>(std::lround(floats[i] * 32768.0f))));
    EXPECT_LE(worst, 2);

    // A sink that fails stops the decoding with its error; a damaged file is still an error.
    int calls = 0;
    // The sink refuses its first piece. One call in total shows that decoding stopped there, and
    // the sink's own message must come through unchanged.
    const Result<Mp3Decoder::StreamFormat> stopped = Mp3Decoder::StreamFile(path, [&](std::span<const float>) {
        ++calls;
        return Result<void>(Error{"disk full"});
    });
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.GetError().message, "disk full");
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(Mp3Decoder::StreamFile(path.parent_path() / "absent.mp3", [](std::span<const float>) {
        return Result<void>();
    }));
}

TEST(Mp3Decoder, BadDataIsAnErrorNamingTheSource)
{
    const std::vector<std::byte> song = ReadBytes(SongPath(1, 4));
    // Guards the slices below, which assume at least 1024 bytes at the front and 1500 to drop at
    // the end.
    ASSERT_GT(song.size(), 100000u);
    // A fixed seed keeps the noise the same from run to run, so a failure can be repeated.
    Random random(7);
    std::vector<std::byte> noise(50000);
    for (std::byte& value : noise)
        value = static_cast<std::byte>(random.Range(0, 256));
    const std::string text = "<html><body>404 Not Found</body></html>";
    std::vector<std::byte> page(text.size());
    std::memcpy(page.data(), text.data(), text.size());

    struct Case {
        const char* name;
        std::vector<std::byte> bytes;
    };
    // The last three cases begin as a real song and break off, so the decoder must report the
    // missing rest instead of returning a shortened clip. The others never hold a complete song in
    // any form.
    const std::vector<Case> cases {
        {"empty", {}},
        {"noise", noise},
        {"web-page", page},
        {"first-kilobyte", {song.begin(), song.begin() + 1024}},
        {"half-song", {song.begin(), song.begin() + static_cast<std::ptrdiff_t>(song.size() / 2)}},
        {"cut-mid-frame", {song.begin(), song.end() - 1500}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Result<AudioClip> clip = Mp3Decoder::Decode(c.bytes, c.name);
        ASSERT_FALSE(clip);
        EXPECT_NE(clip.GetError().message.find(c.name), std::string::npos) << clip.GetError().message;
    }
}

TEST(Mp3Decoder, MissingFileIsAnErrorNamingThePath)
{
    TempDir folder;
    const Result<AudioClip> clip = Mp3Decoder::DecodeFile(folder / "absent.text");
    ASSERT_FALSE(clip);
    EXPECT_NE(clip.GetError().message.find("absent.text"), std::string::npos);
}

namespace {

/// Drains the dispatcher until pred holds: the worker really decodes, so this waits for it
/// (bounded), as a frame loop would.
bool DrainUntil(MainThreadDispatcher& dispatcher, const std::function<bool()>& pred)
{
    // Draining between checks is what lets pred come true, since the callbacks that change its
    // state run inside Drain. The result says whether it did, so callers assert on it.
    return PollUntil(pred, [&dispatcher] { dispatcher.Drain(); });
}

} // namespace

TEST(Mp3Decoder, AsyncResultsArriveOnTheMainThreadInOrder)
{
    // Declared before the decoder that refers to it, so it is destroyed after it.
    MainThreadDispatcher dispatcher;
    Mp3Decoder decoder(dispatcher);
    const std::thread::id mainThread = std::this_thread::get_id();
    std::vector<std::string> arrived;
    bool allOnMain = true;
    // Builds one callback per request. The label is captured by value because the parameter is
    // gone once record returns, while the result list and the flag are shared by reference.
    const auto record = [&](std::string label) {
        return [&, label](Result<AudioClip> clip) {
            allOnMain = allOnMain && std::this_thread::get_id() == mainThread;
            // Entries read label:name, with " streamed" added for a streamed clip, or label:error,
            // so one string shows which request answered and how.
            arrived.push_back(label + (clip ? ":" + clip->Name() + (clip->IsStreamed() ? " streamed" : "") : ":error"));
        };
    };
    decoder.DecodeFileAsync(SongPath(0, 1), "0_1", record("file"));
    decoder.DecodeAsync(ReadBytes(Assets() / "Sounds" / "false.mp3"), "false", record("bytes"));
    // Two bytes fail far sooner than a song decodes, yet this answer must keep its third place
    // behind the two requests made before it.
    decoder.DecodeAsync({std::byte {1}, std::byte {2}}, "junk", record("junk"));
    decoder.DecodeFileAsync(SongPath(0, 2), "music", record("stream"), ClipKeeping::Streamed);
    decoder.DecodeFileAsync(Assets() / "absent.mp3", "gone", record("stream"), ClipKeeping::Streamed);
    EXPECT_TRUE(arrived.empty()) << "nothing runs before the main thread drains";

    // Asserted, because the comparison below means nothing until all five answers are in.
    ASSERT_TRUE(DrainUntil(dispatcher, [&] { return arrived.size() == 5; }));
    EXPECT_TRUE(allOnMain);
    EXPECT_EQ(arrived,
        (std::vector<std::string> {"file:0_1", "bytes:false", "junk:error", "stream:music streamed", "stream:error"}));
}

TEST(Mp3Decoder, DestroyingTheDecoderDropsWhatIsPending)
{
    MainThreadDispatcher dispatcher;
    int delivered = 0;
    {
        // The inner scope destroys the decoder right after five requests, while decodes may be
        // waiting, running or already finished.
        Mp3Decoder decoder(dispatcher);
        for (int i = 0; i < 5; ++i)
            decoder.DecodeFileAsync(SongPath(2, i + 1), "song", [&](Result<AudioClip>) { ++delivered; });
    }
    // A result posted before the decoder went away would run here, so without this drain the count
    // would be zero for the wrong reason.
    dispatcher.Drain();
    EXPECT_EQ(delivered, 0) << "no callback outlives its decoder";
}
