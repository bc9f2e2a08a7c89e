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

/// A melody note where a rendered arrangement plays it.
struct SoundedNote {
    double start = 0; // seconds from the start of the buffer
    double seconds = 0; // how long it is held
    int pitch = 60; // MIDI pitch the lead voice plays, its octave included
    double beatInBar = 0;
};

/// Every melody note RenderArrangement plays, over all its passes, in order.
[[nodiscard]] std::vector<SoundedNote> MelodyTimeline(const SongPlan& plan, const Arrangement& arrangement, double minSeconds);

/// Plays an arrangement with the plan's voices, tempo and beat: a bar of introduction, the
/// melody (again, when once is shorter than minSeconds) and a closing chord. The melody leads:
/// chords, bass and drums sit under it, so the tune is the loudest pitch wherever it sounds.
[[nodiscard]] StereoBuffer RenderArrangement(const SongPlan& plan, const Arrangement& arrangement, double minSeconds);
