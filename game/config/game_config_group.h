#pragma once

#include "engine/core/random.h"

#include <string_view>
#include <vector>

/// The config document: candidate records, one per A/B bucket, in priority order, and the
/// switch of the optional external loader.
template <typename T>
struct GameConfigGroup {
    using IsFieldRecord = void;

    template <typename Self, typename Visitor>
    static void Fields(Self& self, Visitor& visit)
    {
        visit("configs", self.configs);
        visit("enableConfigLoader", self.enableConfigLoader);
        visit("configLoaderTimeout", self.configLoaderTimeout);
    }

    /// The record of a stored bucket label, else a record drawn by the ratios. A user keeps
    /// the bucket for as long as the document has a record with that label. Needs a record.
    [[nodiscard]] const T& GetConfigByLabel(std::string_view label, Random& random) const
    {
        if (const T* labelled = FindByLabel(label))
            return *labelled;
        return FindByDraw(random.Range(0, 100));
    }

    /// The first record with exactly this label (case-sensitive), or null.
    [[nodiscard]] const T* FindByLabel(std::string_view label) const
    {
        for (const T& record : configs) {
            if (record.getUserLabel() == label)
                return &record;
        }
        return nullptr;
    }

    /// The first record whose running sum of ratios exceeds the draw (0..99); the first
    /// record when the ratios add up to no more than the draw.
    [[nodiscard]] const T& FindByDraw(int draw) const
    {
        int sum = 0;
        for (const T& record : configs) {
            sum += record.getLabelRatio();
            if (draw < sum)
                return record;
        }
        return configs.front();
    }

    std::vector<T> configs;
    bool enableConfigLoader = false;
    float configLoaderTimeout = 3; // seconds handed to the external loader
};
