#pragma once

#include <string>
#include <vector>

/// One level's question: the answer titles in button order and which of them is right.
struct SongLevelData {
    int passID = 0;
    std::vector<std::string> names;
    int index = 0; // 0-based position of the right title in names

    [[nodiscard]] bool Empty() const { return names.empty(); }
};
