/*
 * Runs one level of the song quiz on screen: it builds the level from a template, loads a question
 * and its song, takes the player's choice and judges it after a countdown. LoadLevel fills the
 * buttons at once, while the song may come later through a callback and starts when the record arm
 * has turned in. The first tap starts Settlement, which ends in GameOverHandler and then in the
 * win window or another try. The flags audioState, songPending, songGiven and songStarted let a
 * late clip, a pause and a resume meet in any order. Abandon must stop the running verdict and arm
 * turn before a level's parts or question are replaced.
 */
#include "game/song/song_manager.h"

#include "engine/core/log.h"
#include "engine/runtime/engine.h"
#include "engine/scene/template_loader.h"
#include "engine/scene/text.h"
#include "game/features/ai_answer_manager.h"
#include "game/features/buy_booster_button.h"
#include "game/shell/gameplay_constants.h"
#include "game/shell/lives_system.h"
#include "game/shell/main.h"
#include "game/shell/sound_manager.h"
#include "game/shell/tips_manager.h"
#include "game/shell/ui_manager.h"
#include "game/shell/window_base.h"
#include "game/song/bar_visulization.h"
#include "game/song/disc.h"
#include "game/song/red_packet_check.h"
#include "game/song/sound_item.h"
#include "game/tracking/event_tracker.h"

#include <algorithm>

SongManager::SongManager(Services songServices)
    : services(songServices)
    , localPool(services.engine.GetPaths().AssetsDir(), services.engine.Decoder(), services.engine.Rng())
    , audio(services.engine.Mixer())
    , routines(services.engine.Routines())
{
    localPool.Init();
    // The player usually starts the level they are on; its song is ready by then.
    localPool.Prepare(services.main.currentSongType, services.main.reallevelId);
    // Visibility is polled each frame, so whatever hides the panel need not tell this class.
    watch = services.engine.Loop().AddStep(FrameOrder::kGame, [this] { WatchPanel(); });
}

SongManager::~SongManager()
{
    // The frame step, the routines and the arm's tween all call back into this object, so they end
    // before the parts they use are taken down.
    watch.Reset();
    routines.StopAll();
    arm.Kill();
    competitors.reset();
    if (const LevelView* built = Parts())
        built->root.Get()->Destroy();
}

namespace {

/// The level panel's node for the level: active, and not one of a scene on its way out.
Node* FindLevelRoot(Node& node)
{
    if (node.Name() == SongManager::kLevelRoot && node.ActiveInHierarchy())
        return &node;
    // Depth first, the first active match wins; an inactive node of the same name does not end the
    // search.
    for (const auto& child : node.Children()) {
        if (Node* found = FindLevelRoot(*child))
            return found;
    }
    return nullptr;
}

} // namespace

// May be called repeatedly: a missing view is built on each call, while the volume is set on the
// first call alone.
void SongManager::Init()
{
    // The main scene may be built anew (back through the launch scene); its new level panel
    // gets a new level.
    if (!Built()) {
        if (Node* root = FindLevelRoot(services.engine.GetScene().Root()))
            BuildView(*root);
        else
            Log::Error("song level: no node '{}' to build the level in; the level has no screen", kLevelRoot);
    }
    if (isInit)
        return;
    // Set even when no view could be built, so a later call tries the view again but leaves the
    // volume as it is by then.
    isInit = true;
    audio.SetVolume(services.constants.musicVolume);
}

// Builds the level under a node the caller picks instead of searching for the panel. Returns false
// when a level is already built, which is left untouched, or when the template cannot be made.
bool SongManager::Attach(Node& parent)
{
    if (Built()) {
        Log::Error("song level: already built under {}", View()->Parent() ? View()->Parent()->Path() : "");
        return false;
    }
    BuildView(parent);
    return Built();
}

// Instantiates the template before touching anything else, so a failure leaves the present state
// as it was. A part missing from the template is logged and stays null, which is why the other
// methods test each part before use.
void SongManager::BuildView(Node& parent)
{
    Result<std::unique_ptr<Node>> made = services.templates.Instantiate(kTemplate);
    if (!made) {
        Log::Error("song level: {}", made.GetError().message);
        return;
    }
    // Comes before the parts are dropped, because the countdown routine works on the buttons and
    // competitors.
    Abandon();
    // A level built before went with its scene; its parts go with it.
    competitors.reset();
    bars.reset();
    disc.reset();
    booster.reset();
    items.clear();
    Node& root = parent.AddChild(std::move(made.Value()));
    root.SetAnchors({0, 0}, {1, 1});
    LevelView parts;
    parts.root = root.Ref();
    // A name anywhere in the level, or a path from its root.
    const auto part = [&root](std::string_view name) {
        Node* node = name.find('/') == std::string_view::npos ? root.FindInDescendants(name) : root.Find(name);
        if (!node)
            Log::Error("{}: no node '{}'", kTemplate, name);
        return node;
    };
    // Null when the node is missing or has no Text; only the missing node is logged.
    const auto text = [&part](std::string_view name) -> Text* {
        Node* node = part(name);
        return node ? node->GetWidget<Text>() : nullptr;
    };
    parts.mask = part("Mask");
    parts.TimeCutDown = text("TimeCutDown");
    parts.Describe = text("Describe");
    parts.LevelText = text("LevelTitle/Level");
    parts.TimeCutDownGroup = part("TimeCutDownGroup");
    parts.DiscGroup = part("DiscGroup");
    parts.Pointer = part("Pointer");
    parts.PauseSprites = {part("PauseSprite0"), part("PauseSprite1")};
    // Has to be stored before the calls below, which reach the parts through Parts().
    view = std::move(parts);

    Engine& engine = services.engine;
    // Takes Answer0, Answer1 and so on up to the first gap: with Answer0, Answer1 and Answer3 it
    // makes two buttons. It does not use part(), which would log the normal end of the row as an
    // error.
    for (int i = 0;; ++i) {
        Node* button = root.FindInDescendants(fmt::format("Answer{}", i));
        if (!button)
            break;
        auto item = std::make_unique<SoundItem>(*button, SoundItem::Services {engine.Tweens(), services.lives, services.windows});
        item->Init([this](int id) { ChoseCallBack(id); });
        items.push_back(std::move(item));
    }
    if (items.empty())
        Log::Error("{}: no answer buttons 'Answer0'...", kTemplate);

    if (Node* record = part("Disc")) {
        Disc::Options options;
        options.speed = kDiscSpeed;
        disc = std::make_unique<Disc>(*record, engine.Loop(), engine.Tweens(), options);
        // The condition reads the audio source itself, so the code that pauses or stops the song
        // has nothing to tell the disc.
        disc->SetSpinCondition([this] { return audio.IsPlaying(); });
    }
    if (Node* spectrum = part("Spectrum"))
        bars = std::make_unique<BarVisulization>(*spectrum, engine.Routines(), engine.Rng());
    if (Node* heads = part("AIAnswerManager")) {
        competitors = std::make_unique<AIAnswerManager>(*heads,
            AIAnswerManager::Services {services.templates, engine.Tweens(), engine.Rng()}, AIAnswerManager::DefaultPictures());
        competitors->Init();
    }
    if (Node* hint = part("HintBtn")) {
        booster = std::make_unique<BuyBoosterButton>(*hint,
            BuyBoosterButton::Services {engine.Store(), services.constants, services.windows}, [this] { return Tips(); });
    }
    if (Node* pause = part("PauseBtn")) {
        if (!ConnectClick(*pause, alive, [this] { PauseToggle(); }))
            Log::Error("{}: 'PauseBtn' has no button", kTemplate);
    }
    if (const LevelView* built = Parts(); built && built->mask)
        built->mask->SetActive(false);
    if (const LevelView* built = Parts(); built && built->Pointer)
        built->Pointer->SetRotation(PointerStart);
    ShowCountdown(false);
    ShowPauseState(false);
    // Gives WatchPanel the new panel's state to compare with; an old true over a hidden panel
    // would count as leaving the level.
    panelShown = root.ActiveInHierarchy();
}

// Resets the level's state, then gets the question from the game server's side in Release and from
// localPool otherwise. With isNew false and the same level number, the built-in question is kept,
// so a second try at level 7 shows the same titles and reuses the clip if it has come.
void SongManager::LoadLevel(int level, bool isNew)
{
    Abandon();
    // The song of the level before never plays on while this one waits for its own.
    audio.Stop();
    ShowPauseState(false);
    audioState = 0;
    if (const LevelView* built = Parts(); built && built->Pointer)
        built->Pointer->SetRotation(PointerStart);
    if (const LevelView* built = Parts(); built && built->mask)
        built->mask->SetActive(false);
    curLevel = level;
    levelLoaded = true;
    levelActive = true;
    songGiven = false;
    songStarted = false;
    // A second try after a wrong answer keeps the flag, so the hint cannot be had again by
    // failing.
    if (isNew)
        SongTips = false;
    if (const LevelView* built = Parts(); built && built->LevelText)
        built->LevelText->SetText(fmt::format("第{}关", level));
    if (booster)
        booster->UpdateText();
    levelBuiltIn = !services.constants.Release;
    if (services.constants.Release) {
        // A built-in clip still being read may arrive later; with this false it is stored but does
        // not play over the server's level.
        songPending = false;
        ReleaseLoadLevel(level, isNew);
        return;
    }
    ShowCountdown(false);
    SetDescribe(kAsk);
    if (localData.Empty() || isNew || localLevel != level) {
        localLevel = level;
        localClipReady = false;
        songPending = true;
        // Numbers the request so that only the latest one's clip is accepted: if request 4 is
        // still being read when request 5 is made, the clip of 4 is dropped on arrival. The token
        // and songPending are set before the call, so the callback finds them right however soon
        // it runs.
        const int token = ++localDataToken;
        localData = localPool.GetLevelData(services.main.currentSongType, level,
            [this, token, guard = std::weak_ptr<int>(alive)](AudioClip clip) {
                if (guard.expired() || token != localDataToken)
                    return;
                // Kept for a replay even when the level was left before it came.
                localClip = clip;
                localClipReady = true;
                if (songPending)
                    SongPlayHandler(std::move(clip));
            });
    } else if (localClipReady) {
        SongPlayHandler(localClip);
    } else {
        songPending = true; // the song being read for this level plays when it comes
    }
    // The titles do not wait for the song, so the player can answer before it is heard.
    FillButtons(localData);
}

bool SongManager::HasLevelData(int level) const
{
    // Built-in levels are made on the spot; levels of the game server come with their pool.
    return !services.constants.Release || PoolHasLevelData(level);
}

// Gives each button its title's position as id, which makes a chosen id directly comparable with
// curAnswer. With two titles and three buttons, the third gets an empty text and the id -1, the
// same value curIndex has while nothing is chosen. Titles beyond the last button are ignored.
void SongManager::FillButtons(const SongLevelData& data)
{
    curAnswer = data.index;
    // An index outside the list leaves the win window's song name unchanged.
    if (data.index >= 0 && static_cast<std::size_t>(data.index) < data.names.size())
        gameWinWindowData.songName = data.names[static_cast<std::size_t>(data.index)];
    if (data.names.size() < items.size())
        Log::Error("song level {}: {} titles for {} answer buttons; the others stay empty", curLevel, data.names.size(), items.size());
    for (std::size_t j = 0; j < items.size(); ++j) {
        if (j < data.names.size())
            items[j]->SetData(data.names[j], static_cast<int>(j));
        else
            items[j]->SetData("", -1);
    }
}

// Hands the clip to the audio source and lowers the arm; the song starts when the arm is down. The
// copy in localClip lets the same level replay without reading the file again.
void SongManager::SongPlayHandler(AudioClip clip)
{
    songPending = false;
    localClip = clip;
    audio.SetClip(std::move(clip));
    audio.SetLoop(true);
    songGiven = true;
    songStarted = false;
    // A song that comes while the player holds the level waits for the resume.
    if (audioState == 1)
        return;
    TurnArm(PointerStart, PointerEnd, [this] { StartSong(); });
}

void SongManager::StartSong()
{
    // From here on a resume unpauses the song instead of starting it again.
    songStarted = true;
    services.constants.AVAudioSession(true);
    audio.Play();
    if (bars)
        bars->SetAudioAudioSource(audio);
}

// Replaces any turn still under way, so at most one decides what happens next. Without a view or
// pointer, done runs at once, and the song still starts on a level that has no arm.
void SongManager::TurnArm(float from, float to, std::function<void()> done)
{
    arm.Kill();
    const LevelView* built = Parts();
    if (!built || !built->Pointer) {
        if (done)
            done();
        return;
    }
    built->Pointer->SetRotation(from);
    Tween& turn = services.engine.Tweens().Rotate(*built->Pointer, to, kArmSeconds);
    if (done) {
        // The tween belongs to the engine, so the guard keeps done from running on a manager that
        // has gone.
        turn.OnComplete([done = std::move(done), guard = std::weak_ptr<int>(alive)] {
            if (!guard.expired())
                done();
        });
    }
    arm = TweenHandle(turn);
}

// audioState is 1 while the player holds the level and 0 otherwise. Resuming changes the state and
// button at once, but sound returns only when the arm is down; pausing silences the song
// immediately.
void SongManager::PauseToggle()
{
    if (audioState == 1) {
        ShowPauseState(false);
        audioState = 0;
        TurnArm(PointerStart, PointerEnd, [this] {
            // A pause while the arm was still lowering came before the song started.
            if (songGiven && !songStarted)
                StartSong();
            else
                audio.UnPause();
        });
        return;
    }
    // Also cuts off a lowering arm, whose completion would otherwise start the song during the
    // pause.
    TurnArm(PointerEnd, PointerStart, nullptr);
    audio.Pause();
    ShowPauseState(true);
    audioState = 1;
}

// A pause for other parts of the game, which leaves the arm, the button and audioState alone. The
// player's own pause wins: while it holds, neither call has an effect.
void SongManager::SetPause(bool paused)
{
    if (audioState == 1)
        return;
    if (paused)
        audio.Pause();
    else
        audio.UnPause();
}

void SongManager::SetVolume(bool on)
{
    if (audioState == 1)
        return;
    if (on) {
        if (!audio.IsPlaying())
            audio.UnPause();
        audio.SetVolume(services.constants.musicVolume);
    } else {
        // Off means the background level: the song keeps playing at backVolume.
        audio.SetVolume(services.constants.backVolume);
    }
}

// Records the tapped answer. The first tap starts the countdown and later taps only move the
// choice: tapping 0 and then 2 within the countdown is judged as 2. Tapping the chosen button
// again does nothing.
void SongManager::ChoseCallBack(int id)
{
    if (id == curIndex)
        return;
    if (redPacket) {
        if (Result<void> checked = redPacket->CheckRedPacket({}, {}); !checked) {
            Log::Warning("song level: red-packet check: {}", checked.GetError().message);
            Toast(kRetryLater);
        }
    }
    services.constants.AVAudioSession(true);
    for (const auto& item : items) {
        if (item->Id() != id)
            item->RestSelect();
    }
    // Read before curIndex is overwritten; otherwise a changed choice could not be told from a
    // first one, and one countdown must run per try.
    const bool first = curIndex == -1;
    curIndex = id;
    if (first)
        settlement = routines.Start(Settlement());
}

// Counts down from kCountdownSeconds - 1 to 0, one second each, and then has the choice judged.
// The competitors answer at the first tick and may change their answers at the fourth, which needs
// a countdown of at least four seconds.
Routine SongManager::Settlement()
{
    // Refuses hints from now until Res clears it, so through the verdict too.
    isSettlement = true;
    if (const LevelView* built = Parts(); built && built->mask)
        built->mask->SetActive(true);
    ShowCountdown(true);
    SetDescribe(kCountdownPrompt);
    for (int left = kCountdownSeconds - 1; left >= 0; --left) {
        const int elapsed = kCountdownSeconds - 1 - left;
        if (elapsed == 2)
            services.constants.AVAudioSession(true);
        if (elapsed == 3 && competitors)
            competitors->ChangeAnswer();
        if (const LevelView* built = Parts(); built && built->TimeCutDown)
            built->TimeCutDown->SetText(std::to_string(left));
        if (left < kPulsingSeconds)
            PulseCountdown();
        if (elapsed == 0 && competitors)
            competitors->CreatAnswer(curAnswer);
        co_await Wait(1);
    }
    // The choice is read only now, after the last second, so changes made during the countdown
    // count.
    co_await GameOverHandler(curIndex);
}

// Locks the buttons, shows the verdict on the chosen one and, after the pauses, moves on. A right
// answer marks the other buttons as failed and opens the win window; a wrong one fails the chosen
// button, costs a life and loads the level again.
Routine SongManager::GameOverHandler(int id)
{
    audio.Stop();
    // The choice is final: no tap may move it while the verdict shows.
    for (const auto& item : items)
        item->Lock();
    // Searched by id, since a button's id need not be its place in the row; with no match the
    // verdict steps on the button are skipped.
    const auto chosen = std::find_if(items.begin(), items.end(), [id](const auto& item) { return item->Id() == id; });
    if (chosen != items.end())
        (*chosen)->ShowVerdict(id == curAnswer ? SoundItem::Verdict::Right : SoundItem::Verdict::Wrong);
    if (id == curAnswer) {
        ++rightAnswers;
        Track("SongLevel_Win");
        if (services.sounds)
            services.sounds->PlaySound("ture");
        co_await Wait(kJudgedPause);
        SetDescribe(kRight);
        for (auto item = items.begin(); item != items.end(); ++item) {
            if (item != chosen)
                (*item)->Fail();
        }
        co_await Wait(kJudgedHold);
        // The continuation may run long after this routine has ended, so it captures this and none
        // of the routine's locals.
        AfterRedPacket([this] {
            services.windows.ShowWindow(WindowType::GameWinWindow, &gameWinWindowData);
            Res();
        });
        co_return;
    }
    ++wrongAnswers;
    Track("SongLevel_Fail");
    if (services.sounds)
        services.sounds->PlaySound("false");
    co_await Wait(kJudgedPause);
    if (chosen != items.end())
        (*chosen)->Fail();
    SetDescribe(kWrong);
    services.lives.RemoveLife();
    co_await Wait(kJudgedHold);
    // Res comes first so that the next try starts without a choice. Unless reopenLevel takes over,
    // the false passed to LoadLevel keeps the question when the level number is the same.
    AfterRedPacket([this] {
        Res();
        if (reopenLevel)
            reopenLevel();
        else
            LoadLevel(services.main.reallevelId, false);
    });
}

// Runs the continuation now, or leaves it to the red-packet client when that returns true; running
// it in both places would open the window or load the level twice.
void SongManager::AfterRedPacket(std::function<void()> continuation)
{
    if (redPacket) {
        auto guarded = [continuation, guard = std::weak_ptr<int>(alive)] {
            if (!guard.expired())
                continuation();
        };
        if (redPacket->CheckRedPacketNew(guarded))
            return;
    }
    continuation();
}

// Makes the buttons ready for another choice; with curIndex back at -1, the next tap counts as a
// first one and starts a countdown. It does not stop a running countdown, which is what Abandon
// adds.
void SongManager::Res()
{
    isSettlement = false;
    if (const LevelView* built = Parts(); built && built->mask)
        built->mask->SetActive(false);
    if (competitors)
        competitors->AnswerEnd();
    for (const auto& item : items)
        item->Rest();
    curIndex = -1;
}

void SongManager::Abandon()
{
    // Stopped before Res, so the countdown cannot go on to judge a choice that has just been
    // cleared. The song is left to the caller.
    settlement.Stop();
    arm.Kill();
    Res();
}

// Takes one wrong answer away, once per level, and returns true only if it did. During the
// countdown and verdict it refuses without a message.
bool SongManager::Tips()
{
    if (isSettlement)
        return false;
    std::vector<std::size_t> wrong;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (static_cast<int>(i) != curAnswer)
            wrong.push_back(i);
    }
    if (SongTips) {
        Toast(kHintOncePerLevel);
        return false;
    }
    if (wrong.empty())
        return false;
    SongTips = true;
    // Only the first two wrong answers can go: the level has three buttons, so either of
    // its two wrong ones is equally likely.
    const int choices = static_cast<int>(std::min<std::size_t>(wrong.size(), 2));
    // With the right title at 1, wrong holds 0 and 2, and the draw picks between those two
    // buttons.
    items[wrong[static_cast<std::size_t>(services.engine.Rng().Range(0, choices))]]->SetExclude();
    return true;
}

// Acts only on the change from shown to hidden since the last step; a view that has gone counts as
// hidden.
void SongManager::WatchPanel()
{
    Node* root = View();
    const bool shown = root && root->ActiveInHierarchy();
    // Leaving the level panel ends the level in play: the song stops and a countdown is
    // dropped; opening the panel again loads the level afresh.
    if (panelShown && !shown)
        LeaveLevel();
    panelShown = shown;
}

void SongManager::LeaveLevel()
{
    // Every routine of the level ends with it: nothing starts playing over another panel.
    Abandon();
    StopWaiting();
    audio.Stop();
    levelActive = false;
    // A clip that arrives after this is still kept for a replay, but does not play. The question
    // stays as well, so coming back to the same level can reuse it.
    songPending = false;
    songStarted = false;
}

void SongManager::Toast(std::string_view text) const
{
    if (services.tips)
        services.tips->ShowTips(text);
    else
        Log::Info("{}", text);
}

void SongManager::Track(std::string_view eventName) const
{
    if (tracker)
        tracker->trackEvent(eventName, {{"LevelId", std::to_string(services.main.reallevelId)}});
}

void SongManager::SetDescribe(std::string_view text) const
{
    if (const LevelView* built = Parts(); built && built->Describe)
        built->Describe->SetText(std::string(text));
}

void SongManager::PulseCountdown() const
{
    const LevelView* built = Parts();
    Node* dial = built && built->TimeCutDown ? built->TimeCutDown->Owner().Parent() : nullptr;
    if (!dial)
        return;
    // A pulse cut off midway would leave the dial enlarged, so the scale goes back to 1 before the
    // next one starts. Two yoyo loops make one swell to kPulseScale and back.
    services.engine.Tweens().Kill(*dial);
    dial->SetScale(1);
    services.engine.Tweens().Scale(*dial, kPulseScale, kPulseSeconds).SetEase(Ease::OutQuad).SetLoops(2, LoopType::Yoyo);
}

// Swaps the two groups by alpha, so both stay active and just one is visible.
void SongManager::ShowCountdown(bool countdown) const
{
    if (const LevelView* built = Parts(); built && built->TimeCutDownGroup)
        built->TimeCutDownGroup->SetAlpha(countdown ? 1 : 0);
    if (const LevelView* built = Parts(); built && built->DiscGroup)
        built->DiscGroup->SetAlpha(countdown ? 0 : 1);
}

// Sprite 0 shows while the player holds the level, sprite 1 while it runs.
void SongManager::ShowPauseState(bool paused) const
{
    if (const LevelView* built = Parts(); built && built->PauseSprites[0])
        built->PauseSprites[0]->SetActive(paused);
    if (const LevelView* built = Parts(); built && built->PauseSprites[1])
        built->PauseSprites[1]->SetActive(!paused);
}
