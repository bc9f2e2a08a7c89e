#pragma once

#include <string>

class WallClock;

/// The local date and time as reports and analytics write it: "2026/12/24 23:05:09".
[[nodiscard]] std::string ReportTimeText(const WallClock& clock);
