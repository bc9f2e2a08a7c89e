#pragma once

/// The song level as the scene flow drives it: the level panel starts it once, loads each
/// level on it, and the start button asks whether a level's data is there yet.
class SongLevel {
public:
    virtual ~SongLevel() = default;

    /// Once, the first time the level panel opens.
    virtual void Init() = 0;
    /// Shows and plays the level; isNew false replays the same titles and song.
    virtual void LoadLevel(int level, bool isNew) = 0;
    /// Whether the level's question and song are ready (always true for built-in levels).
    [[nodiscard]] virtual bool HasLevelData(int level) const = 0;
    /// Game sound on or off; pause (true) or resume (false) of the level's song.
    virtual void SetVolume(bool on) = 0;
    virtual void SetPause(bool paused) = 0;
    /// What the level's pause button does: the player pauses or resumes the song, and the
    /// button's icon and the tone arm follow. A level without the button ignores it.
    virtual void PauseToggle() { }
    /// Paused by the player (not by a focus change).
    [[nodiscard]] virtual bool IsPaused() const { return false; }
};
