// The config loader's work on a document of 50 records (parse, the settings in its texts, the
// records read key by key, the bucket chosen, the tunables applied, the document logged with
// its secrets masked) against nlohmann parsing the same text alone.

#include "engine/core/log.h"
#include "engine/core/random.h"
#include "engine/core/settings.h"
#include "game/config/config_manager.h"
#include "game/config/game_config_manager.h"
#include "game/config/idiom_config.h"
#include "game/shell/gameplay_constants.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <fstream>

namespace {

constexpr int kRecords = 50;

/// The shipped record fifty times over, each its own bucket.
std::string FiftyRecordDocument()
{
    std::ifstream in(std::filesystem::path(SQ_SOURCE_DIR) / "assets" / "Configs" / "GameConfig" / "GameConfig.json");
    nlohmann::ordered_json shipped = nlohmann::ordered_json::parse(in);
    nlohmann::ordered_json record = shipped["configs"][0];
    nlohmann::ordered_json document = shipped;
    document["configs"] = nlohmann::ordered_json::array();
    for (int i = 0; i < kRecords; ++i) {
        record["userLabel"] = "User" + std::to_string(i);
        record["labelRatio"] = 100 / kRecords;
        document["configs"].push_back(record);
    }
    return document.dump(2);
}

Settings GameSettings()
{
    Result<Settings> settings = Settings::Load(std::filesystem::path(SQ_SOURCE_DIR) / "assets" / "Configs" / "Settings.json");
    return settings ? std::move(*settings) : Settings {};
}

void NlohmannParseAlone(benchmark::State& state)
{
    const std::string text = FiftyRecordDocument();
    for (auto _ : state) {
        nlohmann::json document = nlohmann::json::parse(text);
        benchmark::DoNotOptimize(document);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(NlohmannParseAlone)->Unit(benchmark::kMicrosecond);

void ParseAndApply(benchmark::State& state)
{
    Log::SetConsoleLevel(LogLevel::Error);
    const std::string text = FiftyRecordDocument();
    const Settings settings = GameSettings();
    GameplayConstants::Scope scope;
    Random random(1);
    for (auto _ : state) {
        Result<GameConfigGroup<IdiomConfig>> group = ConfigManager<IdiomConfig>::ParseDocument(text, settings, "bench");
        if (!group || group->configs.size() != kRecords) {
            state.SkipWithError("the document did not parse");
            break;
        }
        const IdiomConfig& chosen = group->GetConfigByLabel("User17", random);
        GameConfigManager::ApplyTunables(chosen, scope.Constants());
        Log::Info("config:{}", ConfigDocument::RedactSecrets(text));
        benchmark::DoNotOptimize(scope.Constants().MaxLives);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(ParseAndApply)->Unit(benchmark::kMicrosecond);

} // namespace
