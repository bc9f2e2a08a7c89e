/*
 * Simulates an ad-mediation SDK: ads are requested from an HTTP ad server, held per placement and
 * exposed as panels for others to draw. A load goes from Load through Fetch and FetchPicture, and
 * its answer is parked in the placement's slot until Update passes it to FinishLoad once the
 * minimum delay is over. Show turns a ready slot into the one full-screen ad, which Update counts
 * down. Listeners are told through Deliver, which calls them in place or queues the call for a
 * callback thread, as the placement's script says. Apart from splashes, nothing loads until Start
 * has accepted the app, and Update must keep running for loads and countdowns to finish.
 */
#include "engine/platform/mediation_sdk.h"

#include "engine/core/clock.h"
#include "engine/core/log.h"
#include "engine/net/http_client.h"

#include <nlohmann/json.hpp>

#include <array>
#include <charconv>
#include <cmath>

namespace {

/// The networks the simulation mediates, by the firm ids the mediation layer reports.
struct Network {
    int firmId;
    const char* name;
};
constexpr std::array kNetworks {Network {15, "云雀广告"}, Network {8, "蜂鸟联盟"}, Network {28, "青橙视频"},
    Network {29, "海豚推广"}, Network {22, "星火联盟"}};

// How long a splash may take to arrive before the app goes on without it.
constexpr double kSplashWaitSeconds = 3;

/// Placement ids travel in the ad server's paths: only short plain tokens are sent.
bool IsPlainToken(std::string_view text)
{
    // Forty characters still pass and forty-one do not; an empty id would leave a hole in the
    // path.
    if (text.empty() || text.size() > 40)
        return false;
    for (const char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '_'))
            return false;
    }
    return true;
}

// Returns a string literal, so the pointer stays valid for the whole run. A firm id outside the
// table gets the generic label instead of null, so callers need no check.
const char* NetworkName(int firmId)
{
    for (const Network& network : kNetworks) {
        if (network.firmId == firmId)
            return network.name;
    }
    return "聚合广告";
}

// Strict whole-text parse: "12" gives 12, while "", "12x", " 12" and a number too large for int
// give nothing. The end pointer has to be compared as well, since from_chars stops without an
// error at the first character that is not a digit.
std::optional<int> ParseInt(std::string_view text)
{
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

/// "864x135" -> {864, 135}; zeros when unreadable.
std::pair<int, int> ParseSize(std::string_view text)
{
    // Splits at the first 'x', so "1x2x3" leaves "2x3" as the height, which ParseInt refuses, and
    // the result is zeros. One bad half voids both.
    const auto cross = text.find('x');
    if (cross == std::string_view::npos)
        return {0, 0};
    const auto width = ParseInt(text.substr(0, cross));
    const auto height = ParseInt(text.substr(cross + 1));
    if (!width || !height)
        return {0, 0};
    return {*width, *height};
}

} // namespace

// Built with ordered_json because plain nlohmann::json sorts its keys, which would lose the order
// written here. Keep that order, and write a field even when its value is empty. The product,
// slogan, art index and picture path are for drawing and are left out.
std::string AdImpressionInfo::ToJson() const
{
    nlohmann::ordered_json json;
    json["network_firm_id"] = network_firm_id;
    json["adsource_id"] = adsource_id;
    json["adsource_index"] = adsource_index;
    json["adsource_price"] = adsource_price;
    json["adsource_isheaderbidding"] = adsource_isheaderbidding;
    json["id"] = id;
    json["publisher_revenue"] = publisher_revenue;
    json["currency"] = currency;
    json["country"] = country;
    json["adunit_id"] = adunit_id;
    json["adunit_format"] = adunit_format;
    json["precision"] = precision;
    json["network_type"] = network_type;
    json["network_placement_id"] = network_placement_id;
    json["ecpm_level"] = ecpm_level;
    json["segment_id"] = segment_id;
    json["scenario_id"] = scenario_id;
    json["scenario_reward_name"] = scenario_reward_name;
    json["scenario_reward_number"] = scenario_reward_number;
    json["placement_reward_name"] = placement_reward_name;
    json["placement_reward_number"] = placement_reward_number;
    json["sub_channel"] = sub_channel;
    json["channel"] = channel;
    // Set to an empty object first, so an impression without custom values still has
    // "custom_rule": {} instead of lacking the key.
    json["custom_rule"] = nlohmann::ordered_json::object();
    for (const auto& [key, value] : custom_rule)
        json["custom_rule"][key] = value;
    json["network_name"] = networkName;
    return json.dump();
}

// Takes the text clause by clause, starting from the defaults, so an empty text means normal
// behaviour and a later clause overrides an earlier one with the same key. The first clause it
// cannot read ends the parse with an error, and nothing of the script is returned.
Result<PlacementScript> PlacementScript::Parse(std::string_view text)
{
    PlacementScript script;
    while (!text.empty()) {
        const auto end = text.find(';');
        const std::string_view clause = text.substr(0, end);
        // Without a further ';' the rest becomes empty and the loop ends; empty clauses, as after
        // a trailing ';', are skipped.
        text = end == std::string_view::npos ? std::string_view {} : text.substr(end + 1);
        if (clause.empty())
            continue;
        const auto equals = clause.find('=');
        if (equals == std::string_view::npos)
            return Error {fmt::format("ad script clause '{}' has no '='", clause)};
        const std::string_view key = clause.substr(0, equals);
        const std::string_view value = clause.substr(equals + 1);
        if (key == "load" && value == "ok") {
            script.load = Load::Succeed;
        } else if (key == "load" && value == "silent") {
            script.load = Load::Silent;
        } else if (key == "load" && value.starts_with("fail")) {
            script.load = Load::Fail;
            std::string_view rest = value.substr(4);
            // Defaults for a bare "load=fail". With "load=fail:7" the code becomes 7 and the
            // message stays "no fill"; with "load=fail:7:a:b" the message is "a:b", because the
            // text is split at the first colon after the code and no further. A message cannot
            // hold a ';', which already ended the clause.
            script.failCode = 3001;
            script.failMessage = "no fill";
            if (rest.starts_with(':')) {
                rest.remove_prefix(1);
                const auto colon = rest.find(':');
                const auto code = ParseInt(rest.substr(0, colon));
                if (!code)
                    return Error {fmt::format("ad script '{}': the failure code is not a number", clause)};
                script.failCode = *code;
                if (colon != std::string_view::npos)
                    script.failMessage = std::string(rest.substr(colon + 1));
            }
        } else if (key == "reward" && (value == "yes" || value == "no")) {
            script.rewarded = value == "yes";
        } else if (key == "show" && (value == "ok" || value == "fail")) {
            script.failToShow = value == "fail";
        } else if (key == "thread" && (value == "main" || value == "other")) {
            script.otherThread = value == "other";
        } else if (key == "firm") {
            const auto firm = ParseInt(value);
            if (!firm)
                return Error {fmt::format("ad script '{}': the firm id is not a number", clause)};
            script.networkFirmId = *firm;
        } else {
            return Error {fmt::format("ad script clause '{}' is not understood", clause)};
        }
    }
    return script;
}

std::string MediationSdk::NetworkDisplayName(int networkFirmId) { return NetworkName(networkFirmId); }

// The seed is read from this->options, since the parameter of the same name has been moved from by
// then. This relies on the options member being declared before random.
MediationSdk::MediationSdk(const GameClock& clock, Options options)
    : clock(clock)
    , options(std::move(options))
    , random(this->options.seed)
{
}

// The flag is set under the lock so the callback thread cannot miss it between testing its
// condition and going to sleep. The join then lasts until the queue is drained, which means
// listeners may still be called during destruction. The thread exists only if some callback needed
// it, hence the joinable check.
MediationSdk::~MediationSdk()
{
    {
        std::lock_guard lock(queueMutex);
        stopping = true;
        queueChanged.notify_all();
    }
    if (callbackThread.joinable())
        callbackThread.join();
}

double MediationSdk::Now() const { return clock.RealTime(); }

// Checks the credentials locally and answers the listener before returning, not through Deliver.
// An account without an app id refuses every start, and a refused start after an accepted one
// switches the SDK off again.
void MediationSdk::Start(const std::string& appId, const std::string& appKey, std::shared_ptr<InitListener> listener)
{
    const bool known = !options.appId.empty() && appId == options.appId && appKey == options.appKey;
    // Set before the listener is called, so that onSuccess can load ads straight away.
    started = known;
    if (debugLog)
        Log::Info("mediation: start with app {} {}", appId, known ? "accepted" : "refused");
    if (!listener)
        return;
    if (known)
        listener->onSuccess();
    else
        listener->onFail(fmt::format("app id or key not recognised (app '{}')", appId));
}

void MediationSdk::SetRewardListener(std::shared_ptr<RewardListener> listener) { rewardListener = std::move(listener); }

void MediationSdk::SetInterstitialListener(std::shared_ptr<InterstitialListener> listener)
{
    interstitialListener = std::move(listener);
}

void MediationSdk::SetBannerListener(std::shared_ptr<BannerListener> listener) { bannerListener = std::move(listener); }

void MediationSdk::Script(const std::string& unitId, PlacementScript script) { scripts[unitId] = std::move(script); }

// Looks up a placement's script, asking the setting the first time. Whatever comes out is stored,
// including the defaults used for an empty or unreadable text, so a bad text is logged once and
// not on each call. A script given through Script() replaces the stored one.
PlacementScript MediationSdk::ScriptOf(const std::string& unitId)
{
    if (const auto found = scripts.find(unitId); found != scripts.end())
        return found->second;
    PlacementScript script;
    const std::string text = options.scriptSetting ? options.scriptSetting(unitId) : std::string();
    if (!text.empty()) {
        if (Result<PlacementScript> parsed = PlacementScript::Parse(text))
            script = parsed.Value();
        else
            Log::Error("mediation: placement {}: {}", unitId, parsed.GetError().message);
    }
    scripts[unitId] = script;
    return script;
}

void MediationSdk::Answer(Fetched fetched, const FetchDone& done)
{
    if (fetched.outcome == Fetched::Outcome::Failed && debugLog)
        Log::Info("mediation: load failed {} {}", fetched.code, fetched.message);
    done(std::move(fetched));
}

// The checks run from the script to the request: a scripted failure or silence needs no server,
// whereas a placement scripted to succeed still depends on what the server replies. Outcomes known
// without a request are queued in answersDue for Update, so the caller can finish its own
// bookkeeping before the callback runs.
void MediationSdk::Fetch(const std::string& unitId, FetchDone done)
{
    const PlacementScript script = ScriptOf(unitId);
    // Moves `done` out of the parameter, so it may be used once per call; the branches below
    // return right after it.
    const auto answerLater = [this, &done](Fetched fetched) { answersDue.emplace_back(std::move(fetched), std::move(done)); };
    if (script.load == PlacementScript::Load::Silent) {
        answerLater(Fetched {Fetched::Outcome::Silent, {}, 0, {}});
        return;
    }
    if (script.load == PlacementScript::Load::Fail) {
        answerLater(Fetched {Fetched::Outcome::Failed, {}, script.failCode, script.failMessage});
        return;
    }
    if (!options.http || options.serverUrl.empty()) {
        answerLater(Fetched {Fetched::Outcome::Failed, {}, kNetworkErrorCode, "network error: no ad server"});
        return;
    }
    // The id becomes part of the URL path below, so one with a slash, a space or a '?' is refused
    // before anything is sent.
    if (!IsPlainToken(unitId)) {
        answerLater(Fetched {Fetched::Outcome::Failed, {}, kBadReplyCode, "the placement id cannot be asked for"});
        return;
    }
    HttpRequest request;
    request.url = fmt::format("{}/placements/{}/ad?request={:016x}", options.serverUrl, unitId, random.Next());
    request.timeoutSeconds = options.requestSeconds;
    // Counted before sending and taken back when the reply comes in; a picture download is counted
    // separately in FetchPicture.
    ++requestsInFlight;
    std::weak_ptr<int> token = alive;
    options.http->Send(std::move(request), [this, token, unitId, done = std::move(done)](Result<HttpResponse> reply) {
        // The reply may come after the SDK is destroyed, when `this` dangles. The token expires
        // together with the `alive` member, so it must be tested before any member is touched.
        if (token.expired())
            return;
        --requestsInFlight;
        if (!reply) {
            // The message stays the same however the request failed: the app counts failures by it.
            if (debugLog)
                Log::Info("mediation: placement {}: {}", unitId, reply.GetError().message);
            Answer(Fetched {Fetched::Outcome::Failed, {}, kNetworkErrorCode, "network error: the ad server cannot be reached"},
                done);
            return;
        }
        // With exceptions off, malformed JSON gives a discarded value that is no object, so it
        // ends in the bad-reply branch like any other unexpected body.
        const nlohmann::json body = nlohmann::json::parse(reply->body, nullptr, false);
        const auto bad = [&] {
            Answer(Fetched {Fetched::Outcome::Failed, {}, kBadReplyCode,
                       fmt::format("the ad server answered {} with no ad and no error", reply->status)},
                done);
        };
        if (!body.is_object()) {
            bad();
            return;
        }
        // Looked at before the HTTP status, so an error object sent with a 4xx or 5xx reply keeps
        // the server's own code and message instead of turning into a bad reply.
        if (const auto error = body.find("error"); error != body.end() && error->is_object()) {
            const int code = error->value("code", kBadReplyCode);
            Answer(Fetched {Fetched::Outcome::Failed, {}, code, error->value("message", std::string("no ad"))}, done);
            return;
        }
        const auto ad = body.find("ad");
        if (reply->status != 200 || ad == body.end() || !ad->is_object()) {
            bad();
            return;
        }
        Fetched fetched {Fetched::Outcome::Filled, {}, 0, {}};
        AdImpressionInfo& info = fetched.ad;
        // at() throws when a required key is missing or has the wrong type; value() falls back to
        // a default when an optional key is absent. On a throw the half-filled `fetched` is
        // dropped, because bad() answers with a fresh failure.
        try {
            info.id = ad->at("id").get<std::string>();
            info.network_firm_id = ad->at("network_firm_id").get<int>();
            info.adsource_id = ad->at("adsource_id").get<std::string>();
            info.adsource_index = ad->at("adsource_index").get<int>();
            // Kept per thousand as the price, while the revenue is for one impression, rounded to
            // six decimals: 12.3456 gives 0.0123456 and is reported as 0.012346.
            const double ecpm = ad->at("ecpm").get<double>();
            info.adsource_price = ecpm;
            // What one impression earns: the eCPM is per thousand.
            info.publisher_revenue = std::round(ecpm / 1000 * 1e6) / 1e6;
            info.currency = ad->value("currency", info.currency);
            info.product = ad->at("product").get<std::string>();
            info.slogan = ad->at("slogan").get<std::string>();
            info.artIndex = ad->value("creative", 0);
        } catch (const nlohmann::json::exception& error) {
            Log::Warning("mediation: placement {}: the ad server's ad is unreadable: {}", unitId, error.what());
            bad();
            return;
        }
        info.networkName = NetworkName(info.network_firm_id);
        // Firm 15 with ad source "a1" gives "15-a1".
        info.network_placement_id = fmt::format("{}-{}", info.network_firm_id, info.adsource_id);
        const std::string image = ad->value("image", std::string());
        FetchPicture(std::move(fetched), image, done);
    });
}

// Completes a filled ad with its picture, from the cache directory or by download, before
// answering. An image path that fails the checks below does not fail the ad: it is answered as
// filled with an empty imagePath.
void MediationSdk::FetchPicture(Fetched fetched, const std::string& imageUrl, FetchDone done)
{
    // A picture is a path on the ad server, named by its creative: kept once fetched.
    const std::string name = imageUrl.substr(imageUrl.find_last_of('/') + 1);
    // For "/ads/img/cat-1.png" the name is "cat-1.png" and the part tested as a token is "cat-1".
    // The name starts after the last slash, so the file lands directly in creativeDir.
    if (options.creativeDir.empty() || !imageUrl.starts_with("/ads/") || !IsPlainToken(name.substr(0, name.find('.')))
        || !name.ends_with(".png")) {
        Answer(std::move(fetched), done);
        return;
    }
    const std::filesystem::path file = options.creativeDir / name;
    std::error_code ignored;
    // The error_code overload does not throw; a path that cannot be examined counts as not cached
    // and is downloaded.
    if (std::filesystem::is_regular_file(file, ignored)) {
        fetched.ad.imagePath = file;
        Answer(std::move(fetched), done);
        return;
    }
    std::filesystem::create_directories(options.creativeDir, ignored);
    // The server's root: its "/ads" URL without that path.
    const std::string origin = options.serverUrl.substr(0, options.serverUrl.rfind("/ads"));
    HttpRequest request;
    // imageUrl already begins with "/ads/", which is why the origin had that part cut off;
    // otherwise the path would hold it twice.
    request.url = origin + imageUrl;
    // A second full time limit after the ad request's own: with the default 8 seconds a load can
    // take up to about 16 before it fails.
    request.timeoutSeconds = options.requestSeconds;
    request.maxFileBytes = std::size_t {1} << 20; // a creative's picture is far smaller
    ++requestsInFlight;
    std::weak_ptr<int> token = alive;
    // The handler is mutable so that the ad it carries can be filled in and moved on once the file
    // is there.
    options.http->Download(std::move(request), file, nullptr,
        [this, token, file, fetched = std::move(fetched), done = std::move(done)](Result<HttpResponse> reply) mutable {
            if (token.expired())
                return;
            --requestsInFlight;
            if (!reply) {
                if (debugLog)
                    Log::Info("mediation: {}", reply.GetError().message);
                // A failed download fails the whole load, even though the ad itself was served, so
                // no ad is reported ready with its picture missing.
                Answer(Fetched {Fetched::Outcome::Failed, {}, kNetworkErrorCode,
                           "network error: the creative's picture cannot be fetched"},
                    done);
                return;
            }
            fetched.ad.imagePath = file;
            Answer(std::move(fetched), done);
        });
}

// Makes the report for one showing from the ad as served, which stays untouched in its slot. The
// id gets a counter shared by all placements and formats: an ad "abc" shown as the third
// impression becomes "abc-3". Without a scripted firm the network named by the server stays.
AdImpressionInfo MediationSdk::Impression(
    const std::string& unitId, const AdImpressionInfo& served, std::string_view format)
{
    AdImpressionInfo info = served;
    if (const std::optional<int> firm = ScriptOf(unitId).networkFirmId) {
        info.network_firm_id = *firm;
        info.networkName = NetworkName(*firm);
    }
    // A banner shown again is another impression of the same ad.
    info.id = fmt::format("{}-{}", served.id, ++impressionCount);
    info.adunit_id = unitId;
    info.adunit_format = std::string(format);
    // Read at the moment of showing, so values set with SetCustomMap after the load are included.
    info.custom_rule = customMap;
    // The two channel entries are copied into fields of their own and also stay in custom_rule.
    if (const auto channel = customMap.find("channel"); channel != customMap.end())
        info.channel = channel->second;
    if (const auto subChannel = customMap.find("sub_channel"); subChannel != customMap.end())
        info.sub_channel = subChannel->second;
    return info;
}

// In the default case the callback runs before this returns, and a listener may call back into the
// SDK from it. Callers therefore bring their state up to date first and capture copies instead of
// references.
void MediationSdk::Deliver(const std::string& unitId, std::function<void()> callback)
{
    if (!ScriptOf(unitId).otherThread) {
        callback();
        return;
    }
    std::lock_guard lock(queueMutex);
    queue.push_back(std::move(callback));
    // Started on first use. The new thread blocks on queueMutex until this function lets go of it,
    // and then finds the callback queued.
    if (!callbackThread.joinable())
        callbackThread = std::thread([this] { RunCallbackThread(); });
    // Wakes all waiters, because WaitForCallbacks sleeps on the same condition variable as the
    // callback thread; waking just one could pick the wrong one.
    queueChanged.notify_all();
}

void MediationSdk::RunCallbackThread()
{
    std::unique_lock lock(queueMutex);
    for (;;) {
        queueChanged.wait(lock, [this] { return stopping || !queue.empty(); });
        // Awake with an empty queue means stopping is set. Testing the queue and not the flag is
        // what gets the remaining callbacks delivered before the thread ends.
        if (queue.empty())
            return;
        std::function<void()> callback = std::move(queue.front());
        queue.pop_front();
        // Set in the same locked stretch as the pop: otherwise WaitForCallbacks could see an empty
        // queue and return while the callback is still running.
        delivering = true;
        // The lock is released during the call, so other callbacks can be queued meanwhile, even
        // by the listener itself.
        lock.unlock();
        callback();
        lock.lock();
        delivering = false;
        queueChanged.notify_all();
    }
}

// An empty queue is not enough, since the last callback may still be running. Must not be called
// from a callback on the callback thread: `delivering` stays true until that callback returns, so
// the wait would not end.
void MediationSdk::WaitForCallbacks()
{
    std::unique_lock lock(queueMutex);
    queueChanged.wait(lock, [this] { return queue.empty() && !delivering; });
}

// Common start of rewarded and interstitial loads. It leaves the slot marked as loading with an
// earliest finish time; the listener hears of the result later, from FinishLoad.
void MediationSdk::Load(Kind kind, const std::string& unitId, const std::map<std::string, std::string>& extra)
{
    if (!started) {
        // The listeners are captured as shared pointers, so a queued callback reaches the one set
        // at this moment and keeps it alive, even if it is replaced before delivery.
        Deliver(unitId, [kind, unitId, reward = rewardListener, interstitial = interstitialListener] {
            if (kind == Kind::RewardedVideo && reward)
                reward->onRewardedVideoAdLoadFail(unitId, kNotStartedCode, "SDK not started");
            if (kind == Kind::Interstitial && interstitial)
                interstitial->onInterstitialAdLoadFail(unitId, kNotStartedCode, "SDK not started");
        });
        return;
    }
    Slot& slot = slots[unitId];
    slot.kind = kind;
    // A second request during a load joins it: no new fetch is made, and one callback answers
    // both.
    if (slot.loading)
        return;
    slot.loading = true;
    slot.extra = extra;
    const int generation = ++slot.generation;
    if (debugLog)
        Log::Info("mediation: load {}", unitId);
    // An ad already there is reported loaded at the next step, as a real network answers from its cache.
    if (slot.ready) {
        // Due at once, so the next Update finishes it. The ad is copied and not moved, which
        // leaves the slot ready in the meantime.
        slot.loadDoneAt = Now();
        slot.fetched = Fetched {Fetched::Outcome::Filled, slot.ad, 0, {}};
        return;
    }
    // The earliest finish, not a time limit. Asked at 10.0 with a delay of 1.5, a reply at 10.4 is
    // held until the first Update at or after 11.5, while one at 13.0 is used at the next Update.
    slot.loadDoneAt = Now() + options.loadSeconds;
    slot.fetched.reset();
    // Just stores the reply, and looks the slot up again by id instead of holding a reference.
    Fetch(unitId, [this, unitId, generation](Fetched fetched) {
        Slot& current = slots[unitId];
        if (current.generation == generation && current.loading)
            current.fetched = std::move(fetched);
    });
}

// Turns the stored reply into the slot's state and a callback. slot.fetched must be set, which
// Update checks. `loading` is cleared before anything is delivered, so a listener can ask for the
// next load from inside its callback.
void MediationSdk::FinishLoad(const std::string& unitId, Slot& slot)
{
    slot.loading = false;
    Fetched fetched = std::move(*slot.fetched);
    slot.fetched.reset();
    // No callback at all, but the slot is no longer loading, so the app can try again.
    if (fetched.outcome == Fetched::Outcome::Silent)
        return;
    const bool reward = slot.kind == Kind::RewardedVideo;
    if (fetched.outcome == Fetched::Outcome::Failed) {
        slot.ready = false;
        Deliver(unitId, [reward, unitId, code = fetched.code, message = fetched.message, rewardTo = rewardListener,
                            interstitialTo = interstitialListener] {
            if (reward && rewardTo)
                rewardTo->onRewardedVideoAdLoadFail(unitId, code, message);
            if (!reward && interstitialTo)
                interstitialTo->onInterstitialAdLoadFail(unitId, code, message);
        });
        return;
    }
    // Ready flag and ad are in place before Deliver, so a listener can show the ad from its loaded
    // callback.
    slot.ready = true;
    slot.ad = std::move(fetched.ad);
    Deliver(unitId, [reward, unitId, rewardTo = rewardListener, interstitialTo = interstitialListener] {
        if (reward && rewardTo)
            rewardTo->onRewardedVideoAdLoaded(unitId);
        if (!reward && interstitialTo)
            interstitialTo->onInterstitialAdLoad(unitId);
    });
}

void MediationSdk::LoadRewardedVideo(const std::string& unitId, const std::map<std::string, std::string>& extra)
{
    Load(Kind::RewardedVideo, unitId, extra);
}

void MediationSdk::LoadInterstitial(const std::string& unitId, const std::map<std::string, std::string>& extra)
{
    Load(Kind::Interstitial, unitId, extra);
}

// The kind has to match too: a placement last loaded as an interstitial is not ready as a rewarded
// video.
bool MediationSdk::IsRewardedVideoReady(const std::string& unitId) const
{
    const auto found = slots.find(unitId);
    return started && found != slots.end() && found->second.kind == Kind::RewardedVideo && found->second.ready;
}

bool MediationSdk::IsInterstitialReady(const std::string& unitId) const
{
    const auto found = slots.find(unitId);
    return started && found != slots.end() && found->second.kind == Kind::Interstitial && found->second.ready;
}

void MediationSdk::ShowRewardedVideo(const std::string& unitId) { Show(Kind::RewardedVideo, unitId); }

void MediationSdk::ShowInterstitial(const std::string& unitId) { Show(Kind::Interstitial, unitId); }

// Takes a ready ad from its slot and puts it on screen. One full-screen ad is up at a time, and a
// running splash counts. Failures reach both kinds of listener, but the interstitial callback
// carries no code or message.
void MediationSdk::Show(Kind kind, const std::string& unitId)
{
    const bool reward = kind == Kind::RewardedVideo;
    const bool ready = reward ? IsRewardedVideoReady(unitId) : IsInterstitialReady(unitId);
    const PlacementScript script = ScriptOf(unitId);
    const auto fail = [&](int code, const char* message) {
        Deliver(unitId, [reward, unitId, code, message, rewardTo = rewardListener, interstitialTo = interstitialListener] {
            if (reward && rewardTo)
                rewardTo->onRewardedVideoAdPlayFail(unitId, code, message);
            if (!reward && interstitialTo)
                interstitialTo->onInterstitialAdFailedToShow(unitId);
        });
    };
    if (!ready || showing) {
        fail(kNotReadyCode, showing ? "another ad is on screen" : "no ad ready");
        return;
    }
    Slot& slot = slots[unitId];
    // Cleared before the scripted failure is tested, so an ad that fails to play is used up as
    // well and has to be loaded again.
    slot.ready = false; // an ad is shown once
    if (script.failToShow) {
        fail(kShowFailedCode, "the ad could not be played");
        return;
    }
    showing = FullScreen {kind, unitId, Impression(unitId, slot.ad, reward ? "RewardedVideo" : "Interstitial"),
        reward ? options.rewardedSeconds : options.interstitialSeconds, false};
    rewardEarned = false;
    // Stored as an end time, so the seconds left do not depend on the frame rate: shown at 100 for
    // 15 seconds, an Update at 104 finds 11 left.
    countdownEndsAt = Now() + showing->secondsLeft;
    Deliver(unitId, [reward, unitId, info = showing->info, rewardTo = rewardListener, interstitialTo = interstitialListener] {
        if (reward && rewardTo)
            rewardTo->onRewardedVideoAdPlayStart(unitId, info);
        if (!reward && interstitialTo)
            interstitialTo->onInterstitialAdShow(unitId, info);
    });
}

void MediationSdk::ShowSplash(const std::string& unitId)
{
    // The splash is served apart from the started SDK (it comes before any config), but only
    // to an app the network has an account for.
    if (options.appId.empty() || showing)
        return;
    // Numbers the requests, so the reply to an older splash recognises that it has been overtaken.
    const int generation = ++splashGeneration;
    const double askedAt = Now();
    // Shown straight from the reply, without a slot, the loadSeconds delay or a listener. A reply
    // exactly 3 seconds after the request still counts.
    Fetch(unitId, [this, unitId, generation, askedAt](Fetched fetched) {
        // A splash that comes after another was asked for, while an ad is up, or so late that
        // the player is already in the game, is not shown.
        if (fetched.outcome != Fetched::Outcome::Filled || generation != splashGeneration || showing
            || Now() - askedAt > kSplashWaitSeconds)
            return;
        showing = FullScreen {Kind::Splash, unitId, Impression(unitId, fetched.ad, "Splash"), options.splashSeconds, false};
        countdownEndsAt = Now() + showing->secondsLeft;
    });
}

// Needs an ad in `showing`. An interstitial merely becomes closable here; a rewarded video also
// reports its end and, if the placement rewards, the reward.
void MediationSdk::EndCountdown()
{
    showing->secondsLeft = 0;
    // Also keeps Update from coming here again for the same ad, so the reward is given once.
    showing->closable = true;
    if (showing->kind == Kind::Splash) {
        // A splash goes by itself once it has run.
        showing.reset();
        return;
    }
    if (showing->kind != Kind::RewardedVideo)
        return;
    // Kept in the member as well, because CloseFullScreen later reports it as isReward.
    rewardEarned = ScriptOf(showing->unitId).rewarded;
    // The end is reported before the reward. The lambda owns its copies, so a listener that closes
    // the ad in the first callback, and so empties `showing`, does not disturb the second.
    Deliver(showing->unitId, [unitId = showing->unitId, info = showing->info, earned = rewardEarned, to = rewardListener] {
        if (!to)
            return;
        to->onRewardedVideoAdPlayEnd(unitId, info);
        if (earned)
            to->onReward(unitId, info);
    });
}

// Works at any moment, whether or not the ad is closable yet. Before the countdown ends
// rewardEarned is still false, so the listener is told there was no reward. A splash closes
// without a callback.
void MediationSdk::CloseFullScreen()
{
    if (!showing)
        return;
    const FullScreen closed = *showing;
    // Cleared before the callback, so a listener can show the next ad from its close callback
    // without being refused because one is on screen.
    showing.reset();
    if (closed.kind == Kind::RewardedVideo) {
        Deliver(closed.unitId, [closed, earned = rewardEarned, to = rewardListener] {
            if (to)
                to->onRewardedVideoAdPlayClosed(closed.unitId, earned, closed.info);
        });
    } else if (closed.kind == Kind::Interstitial) {
        Deliver(closed.unitId, [closed, to = interstitialListener] {
            if (to)
                to->onInterstitialAdClose(closed.unitId, closed.info);
        });
    }
    rewardEarned = false;
}

// Reports the click and leaves the ad up with its countdown running; for a splash no listener is
// called.
void MediationSdk::ClickFullScreen()
{
    if (!showing)
        return;
    const FullScreen shown = *showing;
    Deliver(shown.unitId, [shown, rewardTo = rewardListener, interstitialTo = interstitialListener] {
        if (shown.kind == Kind::RewardedVideo && rewardTo)
            rewardTo->onRewardedVideoAdPlayClicked(shown.unitId, shown.info);
        if (shown.kind == Kind::Interstitial && interstitialTo)
            interstitialTo->onInterstitialAdClick(shown.unitId, shown.info);
    });
}

// Unlike the full-screen formats, a banner already loaded is asked for again. The old ad stays
// usable until the new one arrives.
void MediationSdk::LoadBanner(const std::string& unitId, const std::map<std::string, std::string>& extra)
{
    BannerSlot& slot = banners[unitId];
    if (!started) {
        Deliver(unitId, [unitId, to = bannerListener] {
            if (to)
                to->onAdLoadFail(unitId, kNotStartedCode, "SDK not started");
        });
        return;
    }
    if (slot.loading)
        return;
    const auto size = extra.find("banner_ad_size");
    // A missing or unreadable size is stored as 0 by 0 and does not stop the load.
    std::tie(slot.width, slot.height) = size == extra.end() ? std::pair {0, 0} : ParseSize(size->second);
    slot.loading = true;
    slot.loadDoneAt = Now() + options.loadSeconds;
    slot.fetched.reset();
    const int generation = ++slot.generation;
    Fetch(unitId, [this, unitId, generation](Fetched fetched) {
        BannerSlot& current = banners[unitId];
        if (current.generation == generation && current.loading)
            current.fetched = std::move(fetched);
    });
}

void MediationSdk::FinishBannerLoad(const std::string& unitId, BannerSlot& slot)
{
    slot.loading = false;
    Fetched fetched = std::move(*slot.fetched);
    slot.fetched.reset();
    if (fetched.outcome == Fetched::Outcome::Silent)
        return;
    // `loaded` is left alone, so a failed refresh keeps an earlier banner showable.
    if (fetched.outcome == Fetched::Outcome::Failed) {
        Deliver(unitId, [unitId, code = fetched.code, message = fetched.message, to = bannerListener] {
            if (to)
                to->onAdLoadFail(unitId, code, message);
        });
        return;
    }
    slot.loaded = true;
    slot.ad = std::move(fetched.ad);
    Deliver(unitId, [unitId, to = bannerListener] {
        if (to)
            to->onAdLoad(unitId);
    });
}

// Without a loaded ad this does nothing and reports nothing. The ad is not used up: every call
// makes a new impression, replaces whichever banner is up and remembers the rectangle for the
// overload without one.
void MediationSdk::ShowBanner(const std::string& unitId, ScreenRect rect)
{
    BannerSlot& slot = banners[unitId];
    if (!slot.loaded)
        return;
    slot.lastRect = rect;
    bannerShown = Panel {unitId, rect, Impression(unitId, slot.ad, "Banner")};
    Deliver(unitId, [unitId, info = bannerShown->info, to = bannerListener] {
        if (to)
            to->onAdImpress(unitId, info);
    });
}

void MediationSdk::ShowBanner(const std::string& unitId)
{
    const auto found = banners.find(unitId);
    // Uses find, so asking for an unknown placement does not create a slot; lastRect is empty
    // until the banner has been shown once.
    if (found == banners.end() || !found->second.lastRect)
        return;
    ShowBanner(unitId, *found->second.lastRect);
}

// Ignores a placement other than the one on screen. The slot keeps its ad and rectangle, so the
// banner can be brought back without a load.
void MediationSdk::HideBanner(const std::string& unitId)
{
    if (bannerShown && bannerShown->unitId == unitId)
        bannerShown.reset();
}

void MediationSdk::ClickBanner()
{
    if (!bannerShown)
        return;
    Deliver(bannerShown->unitId, [unitId = bannerShown->unitId, info = bannerShown->info, to = bannerListener] {
        if (to)
            to->onAdClick(unitId, info);
    });
}

// Fetches a real ad to find out and then drops it, so LoadNativeAutoShow makes its own request.
// Without a start or a native placement the callback runs inside this call, otherwise after it. A
// failed or silent fetch answers false.
void MediationSdk::IsNativeReady(std::function<void(bool)> callback)
{
    if (!callback)
        return;
    if (!started || nativeUnit.empty()) {
        callback(false);
        return;
    }
    Fetch(nativeUnit, [callback = std::move(callback)](Fetched fetched) {
        callback(fetched.outcome == Fetched::Outcome::Filled);
    });
}

void MediationSdk::LoadNativeAutoShow(int width, int height, int top, int left, const std::string& placementName)
{
    if (!started || nativeUnit.empty() || width <= 0 || height <= 0)
        return;
    const int generation = ++nativeGeneration;
    // The parameters come as width, height, top, left, while ScreenRect takes x and y first.
    const ScreenRect rect {left, top, width, height};
    Fetch(nativeUnit, [this, generation, rect, placementName, unitId = nativeUnit](Fetched fetched) {
        if (fetched.outcome != Fetched::Outcome::Filled || generation != nativeGeneration)
            return;
        // Replaces the panel on arrival; until then an earlier native block stays up. A placement
        // name "shop" is reported with the format "Native:shop".
        nativeShown = Panel {unitId, rect, Impression(unitId, fetched.ad, "Native:" + placementName)};
    });
}

void MediationSdk::DestroyNative()
{
    ++nativeGeneration; // one still on its way stays away
    nativeShown.reset();
}

void MediationSdk::Update()
{
    // Answers given without a request, run here in the order they were given; one may give more.
    for (std::size_t due = answersDue.size(); due > 0 && !answersDue.empty(); --due) {
        auto [fetched, done] = std::move(answersDue.front());
        // Taken off the queue before it runs, since the callback may append further answers. The
        // loop counts the entries present at the start, so those wait for the next step and cannot
        // keep this one going.
        answersDue.pop_front();
        Answer(std::move(fetched), done);
    }
    const double now = Now();
    // Finishing a load may call a listener in place, which may load another placement and so add a
    // slot. That is fine during this loop, because inserting into a std::map leaves its iterators
    // valid and nothing here erases slots.
    for (auto& [unitId, slot] : slots) {
        // Needs both the reply and the elapsed delay, whichever comes last.
        if (slot.loading && slot.fetched && now >= slot.loadDoneAt)
            FinishLoad(unitId, slot);
    }
    for (auto& [unitId, slot] : banners) {
        if (slot.loading && slot.fetched && now >= slot.loadDoneAt)
            FinishBannerLoad(unitId, slot);
    }
    if (showing && !showing->closable) {
        // Clamped at zero, so a long frame does not show a negative countdown.
        showing->secondsLeft = std::max(0.0, countdownEndsAt - now);
        if (showing->secondsLeft <= 0)
            EndCountdown();
    }
}
