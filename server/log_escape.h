#pragma once

#include <string>
#include <string_view>

/// `text` from a request made safe for one log line: control characters (line breaks
/// included, and the C1 controls and line separators that UTF-8 can carry) and backslashes
/// become \xNN and \\ escapes, so what a client sends can never start a line of its own or
/// pass for an escape. Other text, Chinese included, stays as it is.
[[nodiscard]] std::string EscapeForLog(std::string_view text);
