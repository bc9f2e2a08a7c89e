#pragma once

#include <algorithm>
#include <initializer_list>
#include <utility>
#include <vector>

/// A value that changes over 0..1 through a few keys, straight between them and flat beyond
/// the first and last: the colour curves of the spectrum bars and the layout curves of the
/// competitors' heads.
class AnimationCurve {
public:
    struct Key {
        float time = 0;
        float value = 0;
    };

    AnimationCurve() = default;
    /// Keys in ascending time.
    AnimationCurve(std::initializer_list<Key> keys)
        : keys(keys)
    {
    }

    [[nodiscard]] float Evaluate(float time) const
    {
        if (keys.empty())
            return 0;
        if (time <= keys.front().time)
            return keys.front().value;
        if (time >= keys.back().time)
            return keys.back().value;
        const auto after = std::upper_bound(
            keys.begin(), keys.end(), time, [](float t, const Key& key) { return t < key.time; });
        const Key& b = *after;
        const Key& a = *(after - 1);
        const float span = b.time - a.time;
        return span <= 0 ? b.value : a.value + (b.value - a.value) * (time - a.time) / span;
    }

private:
    std::vector<Key> keys;
};
