#include "engine/core/singleton.h"

#include <cxxabi.h>

namespace {

SingletonHost* activeHost = nullptr;
// Starts above the 0 that component slots use for "not destroyed".
std::uint64_t currentRun = 1;

} // namespace

std::string SingletonTypeName(const std::type_info& type)
{
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> readable(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
        &std::free);
    return status == 0 && readable ? std::string(readable.get()) : std::string(type.name());
}

SingletonHost::SingletonHost()
    : previous(activeHost)
{
    if (previous)
        Log::Error("a second singleton host was made while one is active; the new one takes over until it ends");
    activeHost = this;
    ++currentRun;
}

SingletonHost::~SingletonHost()
{
    closing = true;
    // Newest first, like statics at exit: a manager made later may use one made earlier while
    // it goes, never the other way round.
    while (!kept.empty()) {
        std::unique_ptr<Kept> last = std::move(kept.back());
        kept.pop_back();
        last.reset();
    }
    activeHost = previous;
}

SingletonHost* SingletonHost::Active() { return activeHost; }

std::uint64_t SingletonHost::Run() { return currentRun; }

void SingletonHost::Keep(std::unique_ptr<Kept> object) { kept.push_back(std::move(object)); }
