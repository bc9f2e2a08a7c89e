#pragma once

#include "engine/core/clock.h"
#include "engine/core/json_reading.h"
#include "engine/core/listener_list.h"
#include "engine/core/log.h"
#include "engine/core/random.h"
#include "engine/core/retry_backoff.h"
#include "engine/core/routine.h"
#include "engine/core/settings.h"
#include "engine/core/text.h"
#include "engine/net/http_client.h"
#include "engine/storage/key_value_store.h"
#include "game/config/config_document.h"
#include "game/config/game_config_group.h"
#include "game/config/game_config_helper.h"
#include "game/config/idiom_config.h"
#include "game/config/third_party_config_loader.h"
#include "game/util/json_fields.h"

#include <cctype>
#include <chrono>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

/// What the config loader runs on: the frame loop's routines, the HTTP client, the store that
/// keeps the bucket label, the run's random draws and clock, the settings the document may
/// refer to, and where the shipped copy lies.
struct ConfigLoaderServices {
    RoutineScheduler& routines;
    HttpClient& http;
    KeyValueStore& store;
    Random& random;
    const WallClock& wall;
    const Settings& settings;
    std::filesystem::path shippedCopy;
    std::string appVersion;
    /// A remote request that has not finished by then counts as a failed attempt.
    double requestTimeoutSeconds = 10;
};

/// Loads the config document of record type T at start: the remote copy first, the shipped
/// copy when the remote one fails (the remote copy is then retried for the rest of the run,
/// waiting 1 s after the first failure and twice as long after each further one, at most
/// 30 s), one record chosen by the stored bucket label. A failure that repeats the one before
/// it is logged in one line. Tells its listeners when a first config is in force and when the
/// remote one is. Everything runs as routines on the frame loop; a document that does not
/// parse or holds no record is a failed attempt like a network error, so a bad document never
/// leaves the game without a config.
/// Awaiters in the routines below are named locals, never temporaries of the co_await
/// expression: g++ 12 destroys such a temporary twice when a routine is stopped while it waits
/// (a game that closes mid-request).
template <typename T>
class ConfigManager {
public:
    using Listener = std::function<void(const T&)>;
    using FailListener = std::function<void()>;

    static constexpr const char* kUserLabelKey = "userLabel";

    explicit ConfigManager(ConfigLoaderServices services)
        : services(std::move(services))
        , routines(this->services.routines)
    {
    }
    ~ConfigManager()
    {
        routines.StopAll();
        GameConfigHelper::Withdraw(this);
    }
    ConfigManager(const ConfigManager&) = delete;
    ConfigManager& operator=(const ConfigManager&) = delete;

    /// Subscribes the listeners (the failure and remote ones only if given) and starts loading.
    /// Once per run.
    void Init(std::string remoteUrlFormat, Listener onConfigLoaded, FailListener onConfigFailed,
        ThirdPartyConfigLoader* thirdPartyConfigLoader, Listener onRemoteConfigLoaded = {})
    {
        if (started) {
            Log::Warning("config: the loader was started already");
            return;
        }
        started = true;
        remoteURL = std::move(remoteUrlFormat);
        configLoader = thirdPartyConfigLoader;
        if (onConfigLoaded)
            OnConfigLoadedEvent.AddPermanent(std::move(onConfigLoaded));
        if (onConfigFailed)
            onConfigFailedEvent.AddPermanent(std::move(onConfigFailed));
        if (onRemoteConfigLoaded)
            onRemoteConfigLoadedEvent.AddPermanent(std::move(onRemoteConfigLoaded));
        routines.Start(StartLoad());
    }

    [[nodiscard]] Subscription SubscribeConfigLoaded(Listener listener) { return OnConfigLoadedEvent.Add(std::move(listener)); }

    /// The record in force, or a record of defaults before the first load (a new one each
    /// time: nothing is cached).
    [[nodiscard]] T GetConfig() const { return config ? *config : T {}; }
    [[nodiscard]] bool ConfigLoaded() const { return configLoaded; }
    [[nodiscard]] bool RemoteLoaded() const { return remoteLoaded; }
    [[nodiscard]] const GameConfigGroup<T>& ConfigGroup() const { return configGroup; }

    /// A document's records with the settings it refers to filled in; an Error naming the
    /// source when it is not a document with at least one record.
    [[nodiscard]] static Result<GameConfigGroup<T>> ParseDocument(
        std::string_view text, const Settings& settings, const std::string& source)
    {
        Result<nlohmann::json> document = ConfigDocument::Parse(text);
        if (!document)
            return Error {fmt::format("config document from {}: {}", source, document.GetError().message)};
        ConfigDocument::ExpandSettings(*document, settings);
        try {
            return ReadRecord<GameConfigGroup<T>>(*document, source);
        } catch (const nlohmann::json::exception& error) {
            // The reader checks each value's kind first; this only guards against what it missed.
            return Error {fmt::format("config document from {}: {}", source, JsonReading::Describe(error))};
        }
    }

    /// A failure told apart from others by its text, with what differs from one attempt to the
    /// next left out: the URL (its time stamp) and how long the transport took ("after 2 ms").
    [[nodiscard]] static std::string FailureKind(std::string error, const std::string& url)
    {
        for (std::size_t at = error.find(url); !url.empty() && at != std::string::npos; at = error.find(url, at))
            error.replace(at, url.size(), "<url>");
        for (const std::string_view unit : {" ms", " milliseconds"}) {
            for (std::size_t at = error.find(unit); at != std::string::npos; at = error.find(unit, at + unit.size())) {
                std::size_t digits = at;
                while (digits > 0 && std::isdigit(static_cast<unsigned char>(error[digits - 1])))
                    --digits;
                if (digits == at)
                    continue;
                error.replace(digits, at - digits, "<n>");
                at = digits + 3;
            }
        }
        return error;
    }

private:
    Routine StartLoad()
    {
        Log::Info("Start Load Config!");
        while (!configLoaded) {
            AwaitRoutine attempt {LoadConfig(true)};
            co_await attempt;
            if (!configLoaded) {
                Wait pause(retries.Next());
                co_await pause;
            }
        }
        Log::Info("Config Loaded!");
        Notify(OnConfigLoadedEvent, "config loaded");
        if (remoteLoaded) {
            Notify(onRemoteConfigLoadedEvent, "remote config loaded");
            Publish();
            co_return;
        }
        Log::Info("Start Load Remote Config!");
        retries.Reset();
        while (onRemoteConfigLoadedEvent.Size() > 0 && !remoteLoaded) {
            AwaitRoutine attempt {LoadConfig(false)};
            co_await attempt;
            if (!remoteLoaded) {
                Wait pause(retries.Next());
                co_await pause;
            }
        }
        Log::Info("Remote Config Loaded!");
        Publish();
        Notify(onRemoteConfigLoadedEvent, "remote config loaded");
    }

    /// One attempt: the remote document, and with readLocal the shipped copy if that fails.
    Routine LoadConfig(bool readLocal)
    {
        const std::int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
            services.wall.UtcNow().time_since_epoch())
                                     .count();
        HttpRequest request;
        request.url = ConfigDocument::FormatUrl(remoteURL, services.appVersion, now);
        request.timeoutSeconds = services.requestTimeoutSeconds;
        // Said now unless the attempt before failed: then only once it is known whether this
        // one fails the same way.
        const auto announce = [readLocal, url = request.url] {
            Log::Info("Load Config. ReadLocal={}", readLocal ? "True" : "False");
            Log::Info("config url:{}", url);
        };
        const bool quiet = !lastFailure.empty();
        if (!quiet)
            announce();

        auto outcome = std::make_shared<std::optional<Result<HttpResponse>>>();
        services.http.Send(request, [outcome](Result<HttpResponse> result) { outcome->emplace(std::move(result)); });
        Until replied([outcome] { return outcome->has_value(); });
        co_await replied;

        std::string error;
        std::string body;
        if (!outcome->value()) {
            error = outcome->value().GetError().message;
        } else {
            HttpResponse& response = *outcome->value();
            body = std::move(response.body);
            if (response.status < 200 || response.status > 299)
                error = fmt::format("{}: HTTP status {}", request.url, response.status);
            else if (body.empty())
                error = fmt::format("{}: empty reply", request.url);
        }
        bool badDocument = false;
        if (error.empty()) {
            Result<GameConfigGroup<T>> group = ParseGroup(body, request.url);
            if (group) {
                if (quiet)
                    announce();
                lastFailure.clear();
                configLoaded = true;
                remoteLoaded = true;
                AwaitRoutine applied {Apply(std::move(*group), std::move(body))};
                co_await applied;
                co_return;
            }
            error = group.GetError().message;
            badDocument = true;
        }
        const std::string failure = FailureKind(error, request.url);
        const bool repeated = failure == lastFailure;
        if (repeated) {
            Log::Warning("config: the same failure again (attempt {}, readLocal:{}): {}", retries.Failures() + 1,
                readLocal ? "True" : "False", error);
        } else {
            if (quiet)
                announce();
            lastFailure = failure;
            Log::Info("error:{}", error);
            Log::Info("text:{}", ConfigDocument::Excerpt(body));
            Log::Error("{}, readLocal:{}", error, readLocal ? "True" : "False");
        }
        if (badDocument)
            FireFailed();
        if (!readLocal)
            co_return;
        AwaitRoutine shipped {LoadShippedCopy(error, repeated)};
        co_await shipped;
    }

    Routine LoadShippedCopy(std::string remoteError, bool repeatedFailure)
    {
        std::string text = ReadShippedCopy();
        if (text.empty()) {
            if (!repeatedFailure)
                Log::Error("load config fail!{}", remoteError);
            configLoaded = false;
            FireFailed();
            co_return;
        }
        Log::Info("use local gameconfig!");
        configLoaded = true;
        const std::string source = services.shippedCopy.string();
        Result<GameConfigGroup<T>> group = ParseGroup(text, source);
        if (!group) {
            // The game still starts: on the record defaults, while the remote copy is retried.
            Log::Error("config: the shipped copy {} is bad ({}); the record defaults apply", source,
                group.GetError().message);
            FireFailed();
            config.emplace();
            co_return;
        }
        AwaitRoutine applied {Apply(std::move(*group), std::move(text))};
        co_await applied;
    }

    /// Puts a parsed document in force: the external loader may replace it, then the bucket
    /// of the stored label is selected and its label stored.
    Routine Apply(GameConfigGroup<T> group, std::string text)
    {
        Log::Info("config:{}", ConfigDocument::RedactSecrets(text));
        configGroup = std::move(group);
        if (configLoader && configGroup.enableConfigLoader) {
            AwaitRoutine external {RunThirdPartyLoader(text)};
            co_await external;
        }
        const std::string stored = services.store.GetString(kUserLabelKey);
        Log::Info("UserLabel:{}", stored);
        config = configGroup.GetConfigByLabel(stored, services.random);
        services.store.SetString(kUserLabelKey, config->getUserLabel());
        Log::Info("UserLabel:{}", config->getUserLabel());
    }

    Routine RunThirdPartyLoader(std::string text)
    {
        Log::Info("Start load config from thirdparty config loader!");
        AwaitRoutine external {configLoader->loadConfig(text, configGroup.configLoaderTimeout)};
        co_await external;
        const std::string replacement = configLoader->getConfig();
        Log::Info("Config load from thirdparty config loader:{}", ConfigDocument::RedactSecrets(replacement));
        Result<GameConfigGroup<T>> group = ParseGroup(replacement, "the external config loader");
        if (group)
            configGroup = std::move(*group);
        else
            Log::Info("config: the external loader's document is not used: {}", group.GetError().message);
    }


    [[nodiscard]] Result<GameConfigGroup<T>> ParseGroup(std::string_view text, const std::string& source) const
    {
        return ParseDocument(text, services.settings, source);
    }

    [[nodiscard]] std::string ReadShippedCopy() const
    {
        return Strings::ReadWholeFile(services.shippedCopy).value_or(std::string());
    }

    /// Calls each listener with the record in force; one that fails is logged and the others
    /// still run.
    void Notify(const ListenerList<Listener>& listeners, std::string_view what)
    {
        if (!config)
            return;
        const T record = *config;
        listeners.ForEach([&](const Listener& listener) {
            try {
                if (listener)
                    listener(record);
            } catch (const std::exception& failure) {
                Log::Error("config: a listener of \"{}\" failed: {}", what, failure.what());
            }
        });
    }

    void FireFailed()
    {
        onConfigFailedEvent.ForEach([](const FailListener& listener) {
            try {
                if (listener)
                    listener();
            } catch (const std::exception& failure) {
                Log::Error("config: a failure listener failed: {}", failure.what());
            }
        });
    }

    void Publish()
    {
        if (config)
            GameConfigHelper::SetGameConfig(std::make_shared<const T>(*config), this);
    }

    ConfigLoaderServices services;
    std::string remoteURL;
    ThirdPartyConfigLoader* configLoader = nullptr; // not owned; the game passes none
    std::optional<T> config;
    GameConfigGroup<T> configGroup;
    bool configLoaded = false;
    bool remoteLoaded = false;
    bool started = false;
    RetryBackoff retries; // of the loop running: the first load, then the remote copy
    std::string lastFailure; // of the attempt before, empty after a success
    ListenerList<Listener> OnConfigLoadedEvent;
    ListenerList<FailListener> onConfigFailedEvent;
    ListenerList<Listener> onRemoteConfigLoadedEvent;
    RoutineOwner routines; // last: its routines use everything above
};

// The game's one record type is instantiated once, in config_manager.cpp, rather than in every
// file that holds a loader.
extern template class ConfigManager<IdiomConfig>;
