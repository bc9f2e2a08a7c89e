// Dragging a rank list of 10,000 rows up and down: the game logic of one frame (the pointer's
// move, every per-frame step, the list's recycling) with the rank window open, and the memory
// allocations made in it. Rows are recycled: a frame allocates nothing for the list itself;
// the counter shows what the whole frame allocates.

#include "engine/backend/headless/headless_host.h"
#include "engine/core/settings.h"
#include "engine/scene/pointer_input.h"
#include "engine/scene/scroll_list.h"
#include "game/net/game_server_records.h"
#include "game/root/game.h"
#include "game/shell/ui_manager.h"
#include "game/side/rank_window.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <stdexcept>

namespace {
std::atomic<long long> allocations {0};
} // namespace

void* operator new(std::size_t size)
{
    ++allocations;
    if (void* memory = std::malloc(size == 0 ? 1 : size))
        return memory;
    throw std::bad_alloc();
}
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }

namespace {

constexpr int kRows = 10'000;

/// A headless game with the rank window open on a list of 10,000 rows.
class RankList {
public:
    RankList()
    {
        HeadlessHost::Options options;
        options.paths = Paths(std::filesystem::temp_directory_path(), SQ_ASSETS_DIR);
        options.inMemoryStore = true;
        Result<Settings> settings = Settings::Load(std::filesystem::path(SQ_ASSETS_DIR) / "Configs" / "Settings.json");
        if (!settings)
            throw std::runtime_error(settings.GetError().message);
        settings->Set("Release", "false");
        options.settings = std::move(settings.Value());
        auto made = HeadlessHost::Create(std::move(options));
        if (!made)
            throw std::runtime_error(made.GetError().message);
        host = std::move(made.Value());
        game = std::make_unique<Game>(host->GetEngine());
        game->Windows().ShowWindow(WindowType::RankWindow);
        host->Advance(1);
        window = dynamic_cast<RankWindow*>(game->Windows().FindWindow(WindowType::RankWindow));
        if (!window)
            throw std::runtime_error("no rank window");
        GCData_Rank reply;
        for (int i = 0; i < kRows; ++i)
            reply.rankList.push_back(RankEntity {"玩家" + std::to_string(i), std::to_string(i % 10), 10'000.0 - i, 1});
        window->GCData_RankHandler(reply);
        list = window->ListView();
        if (!list || list->TotalCount() != kRows)
            throw std::runtime_error("the list did not open");
        const Node& view = list->Owner();
        centre = view.WorldCenter();
    }
    ~RankList()
    {
        game.reset();
        host.reset();
    }

    HeadlessHost& Host() { return *host; }
    ScrollList& List() { return *list; }
    Vec2 centre;

private:
    std::unique_ptr<HeadlessHost> host;
    std::unique_ptr<Game> game;
    RankWindow* window = nullptr;
    ScrollList* list = nullptr;
};

/// One frame of a finger swiping up the list, 40 canvas units a frame over 600 units, then
/// lifting and pressing again at the bottom; near the end of the list it swipes down instead.
void BM_DragRankList(benchmark::State& state)
{
    RankList rank;
    PointerInput& pointer = rank.Host().GetEngine().Pointer();
    const float low = rank.centre.y + 300;
    const float high = rank.centre.y - 300;
    float step = -40;
    float y = low;
    pointer.Down({rank.centre.x, y});
    long long allocated = 0;
    for (auto _ : state) {
        y += step;
        const long long before = allocations.load();
        pointer.Move({rank.centre.x, y});
        rank.Host().Frame();
        allocated += allocations.load() - before;
        if (y <= high || y >= low) {
            pointer.Up({rank.centre.x, y});
            const ScrollList& list = rank.List();
            if (list.Offset() > list.MaxOffset() - 2000)
                step = 40;
            else if (list.Offset() < 2000)
                step = -40;
            y = step < 0 ? low : high;
            pointer.Down({rank.centre.x, y});
        }
    }
    pointer.Up({rank.centre.x, y});
    state.counters["allocations_per_frame"]
        = benchmark::Counter(static_cast<double>(allocated), benchmark::Counter::kAvgIterations);
    state.counters["first_item"] = rank.List().CurIndex();
}
BENCHMARK(BM_DragRankList)->Unit(benchmark::kMicrosecond);

/// The list alone: one drag event and one frame of its motion, no game around it.
void BM_ScrollListDragStep(benchmark::State& state)
{
    RankList rank;
    ScrollList& list = rank.List();
    float direction = 1;
    long long allocated = 0;
    list.OnBeginDrag({});
    for (auto _ : state) {
        if (list.Offset() >= list.MaxOffset() - 100 || list.Offset() <= 100)
            direction = list.Offset() <= 100 ? 1.0F : -1.0F;
        const long long before = allocations.load();
        list.OnDrag({{}, {}, {0, -60 * direction}});
        list.Update(1.0 / 60);
        allocated += allocations.load() - before;
    }
    list.OnEndDrag({});
    state.counters["allocations_per_frame"]
        = benchmark::Counter(static_cast<double>(allocated), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ScrollListDragStep)->Unit(benchmark::kMicrosecond);

} // namespace
