#pragma once

#include <cstdint>
#include <span>
#include <utility>

/// The one source of randomness of a run. Seeded once (from --seed or the time), so a test
/// or a bot run with the same seed makes the same draws on every machine: the generator and
/// the range mapping are our own, not the standard library's implementation-defined ones.
class Random {
public:
    explicit Random(std::uint64_t seed = 1) { Seed(seed); }

    void Seed(std::uint64_t seed);

    /// A whole number in [minInclusive, maxExclusive); minInclusive when the range is empty.
    [[nodiscard]] int Range(int minInclusive, int maxExclusive);
    /// A number in [minInclusive, maxInclusive].
    [[nodiscard]] float Range(float minInclusive, float maxInclusive);
    /// A number in [0, 1).
    [[nodiscard]] double Value();
    /// True with the given probability.
    [[nodiscard]] bool Chance(double probability) { return Value() < probability; }

    template <typename T>
    void Shuffle(std::span<T> items)
    {
        for (std::size_t i = items.size(); i > 1; --i) {
            std::size_t j = static_cast<std::size_t>(Below(i));
            std::swap(items[i - 1], items[j]);
        }
    }

    [[nodiscard]] std::uint64_t Next();

private:
    [[nodiscard]] std::uint64_t Below(std::uint64_t bound);
    std::uint64_t state[4] {};
};
