/*
 * Helpers the importers share: content hashing, splitting mapping lines, probing the output
 * folder, a parallel loop and file extensions. They keep no state between calls, and failures come
 * back as an empty optional or an Error. RunParallel is the one that starts threads, and it joins
 * them before it returns.
 */
#include "tools/import/import_support.h"

#include "engine/core/text.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <fstream>
#include <thread>

std::optional<std::string> HashFile(const std::filesystem::path& file, std::string_view salt)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::nullopt;
    constexpr std::uint64_t kPrime = 0x100000001b3ULL;
    // The salt is hashed ahead of the bytes, so the same file gets another hash under another
    // salt. Bytes are taken as unsigned, since a negative char would spread its sign over the
    // upper bits.
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (const char c : salt)
        hash = (hash ^ static_cast<unsigned char>(c)) * kPrime;
    std::vector<char> chunk(1 << 16);
    while (in) {
        in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        const auto got = static_cast<std::size_t>(in.gcount());
        for (std::size_t i = 0; i < got; ++i)
            hash = (hash ^ static_cast<unsigned char>(chunk[i])) * kPrime;
    }
    // The last, short read sets the end and fail bits, which is normal. The bad bit means reading
    // broke off, and a hash of half a file must not pass for the whole.
    if (in.bad())
        return std::nullopt;
    return fmt::format("{:016x}", hash);
}

namespace {

/// A field of a mapping line without the blanks around it and the quotes it may stand in.
std::string Unquoted(std::string_view text)
{
    std::string_view value = Strings::Trim(text);
    // The length test keeps a lone quote from counting as both ends. Blanks inside the quotes
    // stay.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
        value = value.substr(1, value.size() - 2);
    return std::string(value);
}

} // namespace

std::optional<std::pair<std::string, std::string>> SplitMappingLine(std::string_view line)
{
    const std::string whole = Unquoted(line);
    if (whole.empty() || whole.front() == '#')
        return std::nullopt;
    // The separator is the first comma outside quotes.
    bool quoted = false;
    // In "Hello, Goodbye",a.mp3 the first comma stands inside quotes and is passed over. Later
    // commas belong to the second field: a,b,c gives "a" and "b,c".
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '"')
            quoted = !quoted;
        else if (line[i] == ',' && !quoted)
            return std::pair {Unquoted(line.substr(0, i)), Unquoted(line.substr(i + 1))};
    }
    // Without a comma the second field is empty, and the callers report that with their own
    // message.
    return std::pair {whole, std::string()};
}

Result<void> CheckWritableFolder(const std::filesystem::path& folder)
{
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error || !std::filesystem::is_directory(folder))
        return Error {fmt::format("{}: cannot make the output folder ({})", folder.string(), error ? error.message() : "not a folder")};
    const std::filesystem::path probe = folder / ".songquiz-import-probe";
    {
        std::ofstream file(probe, std::ios::trunc);
        file << "probe";
        // Closed by hand so that buffered bytes are written out and a failure shows in the stream
        // before it is tested.
        file.close();
        if (!file) {
            std::filesystem::remove(probe, error);
            return Error {fmt::format("{}: the output folder is not writable", folder.string())};
        }
    }
    std::filesystem::remove(probe, error);
    return {};
}

int RunParallel(std::size_t count, int jobs, const std::function<void(std::size_t)>& work)
{
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    // Never more threads than items and at least one: 8 jobs for 3 items make 3 threads, and no
    // items still make 1.
    const int threads = std::max(1, static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(jobs > 0 ? jobs : cores), std::max<std::size_t>(count, 1))));
    std::atomic<std::size_t> next = 0;
    const auto worker = [&] {
        // The atomic counter hands out each index once, so a slow item does not hold up the rest.
        // Work must guard what it shares and must not throw, as an exception leaving a thread ends
        // the program.
        for (std::size_t i = next++; i < count; i = next++)
            work(i);
    };
    std::vector<std::thread> workers;
    for (int i = 1; i < threads; ++i)
        workers.emplace_back(worker);
    // The caller is one of the threads, which is why the loop above starts at 1.
    worker();
    for (std::thread& thread : workers)
        thread.join();
    return threads;
}

std::string LowerExtension(const std::filesystem::path& file)
{
    std::string extension = file.extension().string();
    // Goes through unsigned char because tolower is undefined for negative values.
    std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}
