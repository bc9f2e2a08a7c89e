#pragma once

#include "tools/synth.h"

/// The game's short effects, each recognisable at once and unlike the others.
[[nodiscard]] StereoBuffer RightAnswerChime(); // "ture": a bright rising bell arpeggio
[[nodiscard]] StereoBuffer WrongAnswerBuzz(); // "false": two low, rough, falling tones
[[nodiscard]] StereoBuffer LevelFinishedFanfare(); // "finish": a short brass flourish
[[nodiscard]] StereoBuffer CoinSparkle(); // "ReceiveGold": a coin's double ping and glitter
