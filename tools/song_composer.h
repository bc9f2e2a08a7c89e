#pragma once

#include "tools/synth.h"

#include <array>
#include <cstdint>
#include <vector>

enum class Lead { Flute, Square, Bell, Strings, Organ, ElectricPiano, Pluck, Clarinet };
enum class Accompaniment { Pad, Arpeggio, BrokenPiano, Strum, OrganStabs };
enum class Bass { Round, Plucked, Synth, Walking };
enum class Beat { Brushed, Pop, FourOnFloor, HalfTime, Shuffle };
enum class Form { Piece, Loop };

/// The musical choices of one piece: with them the renderer plays the same tune every time.
struct SongPlan {
    std::uint64_t seed = 1; // the melody's and the performance's draws
    double bpm = 100;
    int tonic = 60; // MIDI pitch of the melody's home note
    int mode = 0; // index of the scale the harmony uses
    bool pentatonicMelody = false;
    std::array<int, 4> progressionA {0, 4, 5, 3}; // scale degrees of the chords, one a bar
    std::array<int, 4> progressionB {3, 4, 2, 5};
    int melodyBars = 8; // an even number from 6 to 16
    int beatsPerBar = 4; // 3 or 4
    Lead lead = Lead::Flute;
    Accompaniment accompaniment = Accompaniment::Pad;
    Bass bass = Bass::Round;
    Beat beat = Beat::Pop;
    ReverbSettings reverb;
    Form form = Form::Piece;
};

/// A built-in song: index is category * 10 + song number. Tempo, key and instruments differ
/// between any two of the forty, and the tune comes from the index's own draws.
[[nodiscard]] SongPlan PlanBuiltinSong(int index);
/// The home panel's music: an unhurried loop that joins its end to its start.
[[nodiscard]] SongPlan PlanBackgroundMusic();

/// Seconds: a piece has a bar of introduction and a ringing tail; a loop is its bars only.
[[nodiscard]] double SongLength(const SongPlan& plan);
[[nodiscard]] StereoBuffer RenderSong(const SongPlan& plan);

/// A piece written out: melody notes and one chord a bar, times in beats from the first bar.
struct Arrangement {
    struct Note {
        double beat = 0;
        double beats = 1;
        int pitch = 0; // semitones above the plan's tonic
    };
    struct Chord {
        int root = 0; // semitones above the tonic
        bool minor = false;
    };
    std::vector<Note> melody;
    std::vector<Chord> chords; // one a bar
    Chord home; // under the introduction and the closing bar
};

/// Plays an arrangement with the plan's voices, tempo and beat: a bar of introduction, the
/// melody (again, when once is shorter than minSeconds) and a closing chord.
[[nodiscard]] StereoBuffer RenderArrangement(const SongPlan& plan, const Arrangement& arrangement, double minSeconds);
