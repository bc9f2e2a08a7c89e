/*
 * Copies the text byte by byte, replacing backslashes, ASCII controls and a few UTF-8 sequences
 * with visible escapes.
 */
#include "server/log_escape.h"

#include <fmt/format.h>

std::string EscapeForLog(std::string_view text)
{
    std::string escaped;
    escaped.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Where char is signed, bytes from 0x80 up would be negative and pass the test below 0x20,
        // so Chinese text would be escaped too.
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte == '\\') {
            escaped += "\\\\";
        } else if (byte < 0x20 || byte == 0x7f) {
            // A line feed becomes the four characters \x0a.
            escaped += fmt::format("\\x{:02x}", byte);
        } else if (byte == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80
            && static_cast<unsigned char>(text[i + 1]) <= 0x9f) {
            // U+0080..U+009F, the C1 controls (U+0085 ends a line for some readers).
            escaped += fmt::format("\\xc2\\x{:02x}", static_cast<unsigned char>(text[++i]));
        } else if (byte == 0xe2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80
            && (static_cast<unsigned char>(text[i + 2]) == 0xa8 || static_cast<unsigned char>(text[i + 2]) == 0xa9)) {
            // U+2028 and U+2029, the line and paragraph separators.
            escaped += fmt::format("\\xe2\\x80\\x{:02x}", static_cast<unsigned char>(text[i + 2]));
            // Skips two bytes; the loop's own increment passes the third.
            i += 2;
        } else {
            escaped += static_cast<char>(byte);
        }
    }
    return escaped;
}
