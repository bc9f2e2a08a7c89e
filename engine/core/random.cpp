/*
 * Produces a repeatable stream of 64-bit draws from one seed and maps it onto bounded integers and
 * floating-point ranges. The four state words are the only memory, and each draw advances them, so
 * results depend on the seed and on the order of calls.
 */
#include "engine/core/random.h"

namespace {

__extension__ typedef unsigned __int128 Wide;

std::uint64_t SplitMix(std::uint64_t& x)
{
    std::uint64_t z = (x += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

std::uint64_t RotateLeft(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

} // namespace

void Random::Seed(std::uint64_t seed)
{
    // SplitMix advances the seed through its reference, so the four words differ and cannot all be
    // zero, a state that Next would never leave.
    for (std::uint64_t& word : state)
        word = SplitMix(seed);
}

// xoshiro256**: small, fast and of good statistical quality.
std::uint64_t Random::Next()
{
    const std::uint64_t result = RotateLeft(state[1] * 5, 7) * 9;
    const std::uint64_t t = state[1] << 17;
    state[2] ^= state[0];
    state[3] ^= state[1];
    state[1] ^= state[2];
    state[0] ^= state[3];
    state[2] ^= t;
    state[3] = RotateLeft(state[3], 45);
    return result;
}

// Lemire's multiply-and-reject method: unbiased for any bound.
std::uint64_t Random::Below(std::uint64_t bound)
{
    if (bound <= 1)
        return 0;
    Wide product = static_cast<Wide>(Next()) * bound;
    auto low = static_cast<std::uint64_t>(product);
    if (low < bound) {
        // Unsigned negation makes this 2^64 mod bound. For bound 6 it is 4, so draws whose low
        // half is 0 to 3 are redrawn, leaving each result equally many draws.
        const std::uint64_t threshold = -bound % bound;
        while (low < threshold) {
            product = static_cast<Wide>(Next()) * bound;
            low = static_cast<std::uint64_t>(product);
        }
    }
    return static_cast<std::uint64_t>(product >> 64);
}

int Random::Range(int minInclusive, int maxExclusive)
{
    if (maxExclusive <= minInclusive)
        return minInclusive;
    // Widened before subtracting, because the full int range does not fit in an int.
    const auto span = static_cast<std::uint64_t>(static_cast<std::int64_t>(maxExclusive) - minInclusive);
    return static_cast<int>(minInclusive + static_cast<std::int64_t>(Below(span)));
}

double Random::Value() { return static_cast<double>(Next() >> 11) * 0x1.0p-53; }

float Random::Range(float minInclusive, float maxInclusive)
{
    // 24 random bits spread over [0, 1] so both ends can come up.
    const double unit = static_cast<double>(Next() >> 40) / static_cast<double>((1u << 24) - 1);
    return static_cast<float>(minInclusive + (maxInclusive - minInclusive) * unit);
}
