#pragma once

#include <algorithm>
#include <numeric>
#include <span>

/// Pearson's chi-square of counts against the same expected count for each: how far a draw
/// over a few outcomes strays from a uniform one.
inline double ChiSquareAgainstUniform(std::span<const int> counts)
{
    const double total = std::accumulate(counts.begin(), counts.end(), 0.0);
    const double expected = total / static_cast<double>(counts.size());
    double sum = 0;
    for (const int count : counts)
        sum += (count - expected) * (count - expected) / expected;
    return sum;
}

/// The 1 % critical value of chi-square at 2 degrees of freedom: three equally likely places
/// fall above it by chance once in a hundred runs.
inline constexpr double kChiSquareTwoDegreesOnePercent = 9.21;

/// The largest count over the mean count.
inline double MostOverMean(std::span<const int> counts)
{
    const double mean = std::accumulate(counts.begin(), counts.end(), 0.0) / static_cast<double>(counts.size());
    return *std::max_element(counts.begin(), counts.end()) / mean;
}
