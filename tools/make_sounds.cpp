// Writes the game's generated audio into an asset folder:
//   Sounds/BGM_Game.mp3, ture.mp3, false.mp3, finish.mp3, ReceiveGold.mp3
// Usage: sq_make_sounds ASSET_DIR [--jobs N]

#include "tools/mp3_writer.h"
#include "tools/song_composer.h"
#include "tools/sound_effects.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

// 128 kbps is also the encoder's fastest constant rate: lower ones search harder for bits.
constexpr int kSoundKilobits = 128;

// One output file. The worker that claims the task calls make, not the code that builds the list,
// so the rendering itself runs in parallel.
struct Task {
    std::filesystem::path path;
    std::function<StereoBuffer()> make;
    int kilobits;
};

std::vector<Task> AllTasks(const std::filesystem::path& root)
{
    std::vector<Task> tasks;
    const std::filesystem::path sounds = root / "Sounds";
    // The longest first, so no worker is left with it at the end.
    tasks.push_back({sounds / "BGM_Game.mp3", [] { return RenderSong(PlanBackgroundMusic()); }, kSoundKilobits});
    tasks.push_back({sounds / "ture.mp3", RightAnswerChime, kSoundKilobits});
    tasks.push_back({sounds / "false.mp3", WrongAnswerBuzz, kSoundKilobits});
    tasks.push_back({sounds / "finish.mp3", LevelFinishedFanfare, kSoundKilobits});
    tasks.push_back({sounds / "ReceiveGold.mp3", CoinSparkle, kSoundKilobits});
    return tasks;
}

// The default is the core count capped at four; an explicit --jobs may go beyond that cap.
int ParseJobs(int argc, char** argv)
{
    // hardware_concurrency may return 0 when the count is unknown, and max turns that into one
    // thread. With 16 cores the default becomes 4, with 2 it is 2.
    const int available = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    int jobs = std::min(available, 4); // a shared build machine: a few cores at most
    for (int i = 2; i + 1 < argc; ++i)
        if (std::string_view(argv[i]) == "--jobs") {
            const std::string_view text(argv[i + 1]);
            int value = 0;
            const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
            // The whole text must be a positive number: 6 is taken, while 0, -2 or 6x leave the
            // earlier value. When --jobs appears twice, the last valid one wins.
            if (error == std::errc() && end == text.data() + text.size() && value > 0)
                jobs = value;
        }
    return jobs;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s ASSET_DIR [--jobs N]\n", argv[0]);
        return 2;
    }
    const std::filesystem::path root = argv[1];
    const auto started = std::chrono::steady_clock::now();
    const std::vector<Task> tasks = AllTasks(root);

    std::atomic<std::size_t> next = 0;
    std::atomic<int> failures = 0;
    std::mutex output;
    const auto work = [&] {
        // The atomic next++ hands each index to one worker only. A thread that draws an index past
        // the end stops, so with five tasks and eight jobs the surplus threads end without work.
        for (std::size_t i = next++; i < tasks.size(); i = next++) {
            const Task& task = tasks[i];
            const Result<void> written = WriteMp3(task.make(), task.path, task.kilobits);
            if (!written) {
                std::lock_guard lock(output);
                std::fprintf(stderr, "sq_make_sounds: %s\n", written.GetError().message.c_str());
                ++failures;
            }
        }
    };
    std::vector<std::thread> workers;
    const int jobs = ParseJobs(argc, argv);
    for (int i = 0; i < jobs; ++i)
        workers.emplace_back(work);
    // The joins must come before failures is read for the report, and before the locals that work
    // captures by reference go away.
    for (std::thread& worker : workers)
        worker.join();

    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // Each failure stands for one task without a file, so the difference is the number of files
    // written.
    std::printf("sq_make_sounds: %zu files in %s in %.1f s on %d threads\n", tasks.size() - static_cast<std::size_t>(failures.load()),
        root.string().c_str(), seconds, jobs);
    return failures == 0 ? 0 : 1;
}
