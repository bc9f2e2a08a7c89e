#pragma once

#include "engine/core/result.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class Game;
class DrivenHost;

/// What a bot run leaves behind, read from the game's own state and its store.
struct AutoplaySummary {
    int levels_played = 0; // answers judged
    int levels_passed = 0; // level advances in the store
    int wrong_answers = 0;
    int final_level = 0;
    int coins = 0;
    int lives = 0;
    int hints_left = 0;
    int ads_shown = 0; // full-screen ads the bot saw
    int rewards_granted = 0; // rewarded closes the game granted their reward for
    int ad_coins = 0; // coins the ad bubbles brought
    long long frames = 0;
    double frame_us_median = 0; // game logic of one frame during levels, no rendering
    double frame_us_p99 = 0;
    // The same frames taken apart: the game's own work, and the null device's mixing in them.
    double logic_us_median = 0;
    double logic_us_p99 = 0;
    double mix_us_median = 0;
    double mix_us_p99 = 0;
    long long peak_rss_kb = 0;
    int red_packets_opened = 0; // credited by the cash server
    long long cash_fen = 0; // the cash balance the game shows, in fen
    int wheel_spins = 0; // spins of the lucky wheel that ran to their prize
    int wheel_coins = 0; // coins those spins granted
    int category_changes = 0; // changes of the song category in force
    // Not on the JSON line: what the bot did with the ads, for the tests that check them.
    int rewarded_full_views = 0; // rewarded videos watched to the close button
    int early_closes = 0; // ads left before their countdown ended
    std::vector<int> level_end_ads; // the passed levels after whose result window an ad came

    /// One JSON line, fields in the order above up to category_changes.
    [[nodiscard]] std::string ToJson() const;
};

/// Plays `levels` levels through the real UI of a headless game: consent and play on the
/// launch scene, the start button, answers (right with a fixed probability drawn from its own
/// generator seeded by `seed`), now and then the hint, the result window and, when out of
/// lives, the buy-lives window; red packets it is offered it opens, and it closes their popups
/// (one that needs a video no ad can show is closed unopened). The game has not been started. At real time each frame takes
/// 1/60 s of wall time; fast, frames run back to back, and while a request, download or decode
/// is outstanding the bot runs frames of no game time, so the outcome does not depend on the
/// machine's speed. While holdTaps (may be empty) says so the bot taps nothing: a picture of
/// the screen is due. On the home panel the bot spins the lucky wheel while it may (each spin
/// paid with a video; without one it stops trying).
/// Whether the bot drags another song category to the front of the home carousel once in the
/// run (the levels after it play that category), or leaves the category alone: a server with
/// songs of one category only would end its levels there.
enum class CategoryChange { Once, Never };

Result<AutoplaySummary> Autoplay(DrivenHost& host, Game& game, int levels, std::uint64_t seed, bool fast,
    std::function<bool()> holdTaps = {}, CategoryChange categoryChange = CategoryChange::Once);
