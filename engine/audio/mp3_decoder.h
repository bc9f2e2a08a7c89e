#pragma once

#include "engine/audio/audio_clip.h"
#include "engine/core/result.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

class MainThreadDispatcher;

/// Turns MP3 data into clips with libmpg123, either at once on the calling thread or on a
/// worker thread whose results come back on the main thread. Damaged, truncated or foreign
/// data gives an Error that names the source; it never stops the game.
class Mp3Decoder {
public:
    using Callback = std::function<void(Result<AudioClip>)>;

    /// dispatcher carries finished decodes to the main thread; it must outlive the decoder.
    explicit Mp3Decoder(MainThreadDispatcher& dispatcher);
    /// Drops decodes not yet started, waits for the running one and keeps every callback
    /// that has not run yet from running, so a callback never outlives its owner.
    ~Mp3Decoder();
    Mp3Decoder(const Mp3Decoder&) = delete;
    Mp3Decoder& operator=(const Mp3Decoder&) = delete;

    /// name becomes the clip's name and labels errors.
    [[nodiscard]] static Result<AudioClip> Decode(std::span<const std::byte> bytes, std::string_view name);
    /// The clip is named after the file without its extension; errors name the path.
    [[nodiscard]] static Result<AudioClip> DecodeFile(const std::filesystem::path& path);
    [[nodiscard]] static Result<AudioClip> DecodeFile(const std::filesystem::path& path, std::string_view name);
    /// A streamed clip of the file: the file is scanned for its format and exact length but
    /// nothing is decoded; errors are DecodeFile's.
    [[nodiscard]] static Result<AudioClip> OpenStream(const std::filesystem::path& path, std::string_view name);
    /// A streamed clip of a file that decodes whole: the file is decoded through once, keeping
    /// nothing, so it fails wherever DecodeFile would (the scan alone passes over damaged
    /// frames and a stream cut short), and then opened as OpenStream does.
    [[nodiscard]] static Result<AudioClip> OpenCheckedStream(const std::filesystem::path& path, std::string_view name);

    struct StreamFormat {
        int sampleRate = 0;
        int channels = 0;
        std::int64_t frames = 0;
    };
    /// Takes one piece of interleaved samples; an Error stops the decoding with it.
    using Sink = std::function<Result<void>(std::span<const float>)>;
    /// Decodes a file piece by piece into the sink without holding the clip: for tools that
    /// pass the samples on. The errors are DecodeFile's; the sink may have taken samples of a
    /// stream that then turns out damaged or cut off.
    [[nodiscard]] static Result<StreamFormat> StreamFile(const std::filesystem::path& path, const Sink& sink);
    /// The same as signed 16-bit samples, straight from the library's own 16-bit output.
    using Sink16 = std::function<Result<void>(std::span<const std::int16_t>)>;
    [[nodiscard]] static Result<StreamFormat> StreamFile16(const std::filesystem::path& path, const Sink16& sink);

    /// Decodes on the worker thread; callback runs on the main thread when the dispatcher
    /// is drained. Requests are served in order.
    void DecodeAsync(std::vector<std::byte> bytes, std::string name, Callback callback);
    void DecodeFileAsync(std::filesystem::path path, std::string name, Callback callback,
        ClipKeeping keeping = ClipKeeping::Decoded);

    /// Decodes asked for whose callback has not run yet.
    [[nodiscard]] std::size_t Pending() const;

private:
    struct Job {
        std::variant<std::vector<std::byte>, std::filesystem::path> input;
        std::string name;
        Callback callback;
        ClipKeeping keeping = ClipKeeping::Decoded;
    };
    void Submit(Job job);
    void Work();
    static Result<AudioClip> Decode(const Job& job);

    MainThreadDispatcher& dispatcher;
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Job> jobs;
    bool stopping = false;
    std::thread worker; // started by the first request, so a decoder used only at once costs no thread
    // Posted callbacks hold a weak reference and run only while it is alive; the decoder
    // is the only owner.
    std::shared_ptr<int> alive = std::make_shared<int>(0);
    // Shared with the posted callbacks, which count themselves off on the main thread.
    std::shared_ptr<std::atomic<std::size_t>> pending = std::make_shared<std::atomic<std::size_t>>(0);
};
