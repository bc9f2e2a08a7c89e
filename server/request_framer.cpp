/*
 * Turns a byte stream arriving in arbitrary pieces into whole HTTP requests whose bodies carry one
 * plain Content-Length, however the client framed them. Feed appends to the buffer and Advance
 * runs Step, a state machine that goes from the head to either a counted body or chunks and
 * trailers, then to Complete. The head is rebuilt and the body decoded as they are read, and
 * TakeRequest joins the two and resets for the next request on the same connection. Bytes beyond a
 * complete request stay buffered, so Advance has to be called after TakeRequest to find a request
 * already received. A refusal is final.
 */
#include "server/request_framer.h"

#include "engine/core/text.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <vector>

namespace {

// A chunk-size line holds a hexadecimal size and perhaps an extension; none of ours is longer.
constexpr std::size_t kMaxChunkLine = 256;
// A 64-bit size has at most 16 hexadecimal digits; 15 keep the sum with the body in range.
constexpr std::size_t kMaxChunkDigits = 15;
constexpr int kBadRequest = 400;
constexpr int kHeadTooLarge = 431;

// The white space HTTP allows around a header's value and a chunk extension.
constexpr std::string_view kOptionalWhiteSpace = " \t";

using Strings::Lower;
using Strings::SameName;

std::string_view Trim(std::string_view text) { return Strings::Trim(text, kOptionalWhiteSpace); }

// The characters HTTP allows in a header name. Space and colon are not among them, so "Name :
// value" is refused by ParseHead.
bool IsTokenChar(char c)
{
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
        return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// Removes one carriage return at most, so lines ending in a bare line feed are accepted too, while
// a line holding two carriage returns does not count as blank.
std::string_view WithoutCarriageReturn(std::string_view line)
{
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    return line;
}

// The digit's value, or -1 for anything else, which is how the chunk size loop finds where the
// number stops.
int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    c = Lower(c);
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

} // namespace

RequestFramer::RequestFramer(Limits limits)
    : limits(limits)
{
}

RequestFramer::Progress RequestFramer::Feed(std::string_view bytes)
{
    // Once refused, the place where the next request starts is unknown, so later bytes are dropped
    // instead of buffered.
    if (stage == Stage::Refused)
        return Progress::Refused;
    buffer.append(bytes);
    return Advance();
}

RequestFramer::Progress RequestFramer::Advance()
{
    Progress progress = Step();
    // Step only moves position forward, and the consumed bytes go in one erase afterwards. Views
    // into the buffer taken during Step therefore stay valid until here. headScanned is an offset
    // into the same buffer and shifts with it, stopping at zero.
    buffer.erase(0, position);
    headScanned -= std::min(headScanned, position);
    position = 0;
    return progress;
}

// Reading the flag clears it, so one request asks for at most one interim answer.
bool RequestFramer::TakeContinueRequest()
{
    const bool wanted = continueWanted;
    continueWanted = false;
    return wanted;
}

// Meant to be called after Complete: it does not check the stage and would hand out a partial body
// earlier. The buffer is left alone, as it may already hold the start of the next request.
std::string RequestFramer::TakeRequest()
{
    std::string request = std::move(head);
    // ParseHead leaves out the client's length and transfer coding, so this is the one framing
    // field. A body of chunks of 5 and 3 bytes goes out with "Content-Length: 8".
    request += fmt::format("Content-Length: {}\r\n\r\n", body.size());
    request += body;
    head.clear();
    body.clear();
    bodyWanted = 0;
    continueWanted = false;
    headScanned = 0;
    stage = Stage::Head;
    return request;
}

RequestFramer::Progress RequestFramer::Refuse(int status, std::string reason)
{
    stage = Stage::Refused;
    refusal = Refusal {status, std::move(reason)};
    return Progress::Refused;
}

std::size_t RequestFramer::LineEnd(std::size_t from) const { return buffer.find('\n', from); }

// Moves what is available, up to bodyWanted, and tells whether the count is met. With nothing
// wanted it succeeds at once, which is how a request without a body completes.
bool RequestFramer::TakeBodyBytes()
{
    const std::size_t take = std::min(bodyWanted, buffer.size() - position);
    body.append(buffer, position, take);
    position += take;
    bodyWanted -= take;
    return bodyWanted == 0;
}

RequestFramer::Progress RequestFramer::Step()
{
    for (;;) {
        switch (stage) {
        case Stage::Head: {
            // Blank lines before a request line are allowed and skipped.
            while (position < buffer.size() && (buffer[position] == '\r' || buffer[position] == '\n')) {
                // A carriage return is skipped only together with its line feed. If it is the last
                // byte received, it waits for the next call.
                if (buffer[position] == '\r' && (position + 1 >= buffer.size() || buffer[position + 1] != '\n'))
                    break;
                position += buffer[position] == '\r' ? 2 : 1;
            }
            headScanned = std::max(headScanned, position);
            std::size_t end = std::string::npos;
            for (std::size_t newline = buffer.find('\n', headScanned); newline != std::string::npos;
                 newline = buffer.find('\n', headScanned)) {
                const std::size_t next = newline + 1;
                if (next < buffer.size() && buffer[next] == '\n') {
                    end = next + 1;
                    break;
                }
                if (next + 1 < buffer.size() && buffer[next] == '\r' && buffer[next + 1] == '\n') {
                    end = next + 2;
                    break;
                }
                // Scanning resumes at this newline, since the blank line may be split between
                // reads. After "GET / HTTP/1.1\r\n" headScanned stays at 15; when "\r\n" follows,
                // the newline at 15 is looked at again and end becomes 18.
                if (next >= buffer.size() || (buffer[next] == '\r' && next + 1 >= buffer.size())) {
                    headScanned = newline; // the line after it is not here yet
                    break;
                }
                headScanned = next;
            }
            // Without an end the whole buffer counts as head, so a head that never finishes is
            // refused once it passes the limit. Skipped blank lines are not counted.
            const std::size_t headBytes = (end == std::string::npos ? buffer.size() : end) - position;
            if (headBytes > limits.maxHeadBytes)
                return Refuse(kHeadTooLarge, "request head too large");
            if (end == std::string::npos)
                return Progress::NeedMore;
            const std::string_view text(buffer.data() + position, end - position);
            position = end;
            // ParseHead answers NeedMore on success too, having set the next stage; only a refusal
            // ends the loop, and bytes already buffered are used straight away.
            if (Progress parsed = ParseHead(text); parsed == Progress::Refused)
                return parsed;
            break;
        }
        case Stage::Body: {
            if (!TakeBodyBytes())
                return Progress::NeedMore;
            stage = Stage::Complete;
            break;
        }
        case Stage::ChunkSize: {
            const std::size_t end = LineEnd(position);
            if (end == std::string::npos) {
                // An unfinished line is bounded as well, so the buffer cannot grow while waiting
                // for a line feed.
                if (buffer.size() - position > kMaxChunkLine)
                    return Refuse(kBadRequest, "chunk size line too long");
                return Progress::NeedMore;
            }
            const std::string_view line = WithoutCarriageReturn(std::string_view(buffer).substr(position, end - position));
            if (line.size() > kMaxChunkLine)
                return Refuse(kBadRequest, "chunk size line too long");
            position = end + 1;
            std::size_t digits = 0;
            std::uint64_t size = 0;
            for (; digits < line.size() && HexDigit(line[digits]) >= 0; ++digits) {
                if (digits == kMaxChunkDigits)
                    return Refuse(kBadRequest, "request too large");
                // For "1a;x" the size is 1 * 16 + 10 = 26, and ";x" is left as an extension, which
                // is ignored.
                size = size * 16 + static_cast<std::uint64_t>(HexDigit(line[digits]));
            }
            const std::string_view rest = Trim(line.substr(digits));
            if (digits == 0 || (!rest.empty() && rest.front() != ';'))
                return Refuse(kBadRequest, "malformed chunk size");
            // Comparing with the room left avoids a sum that could overflow. The subtraction
            // cannot wrap, because each earlier chunk passed this same test before being added to
            // the body.
            if (size > limits.maxBodyBytes - body.size())
                return Refuse(kBadRequest, "request too large");
            bodyWanted = static_cast<std::size_t>(size);
            // A chunk of size zero ends the body; trailer lines, or just a blank line, follow it.
            stage = size == 0 ? Stage::Trailers : Stage::ChunkData;
            trailerBytes = 0;
            break;
        }
        case Stage::ChunkData: {
            if (!TakeBodyBytes())
                return Progress::NeedMore;
            stage = Stage::ChunkEnd;
            break;
        }
        case Stage::ChunkEnd: {
            const std::size_t end = LineEnd(position);
            if (end == std::string::npos) {
                // One byte may be a carriage return still waiting for its line feed; two bytes
                // without a line feed cannot be a line end.
                if (buffer.size() - position > 1)
                    return Refuse(kBadRequest, "chunk not closed by a line end");
                return Progress::NeedMore;
            }
            if (!WithoutCarriageReturn(std::string_view(buffer).substr(position, end - position)).empty())
                return Refuse(kBadRequest, "chunk not closed by a line end");
            position = end + 1;
            stage = Stage::ChunkSize;
            break;
        }
        case Stage::Trailers: {
            const std::size_t end = LineEnd(position);
            const std::size_t lineBytes = (end == std::string::npos ? buffer.size() : end + 1) - position;
            // The limit covers all trailer lines together, line ends included, and counts a partly
            // received line before waiting for the rest of it.
            if (trailerBytes + lineBytes > limits.maxHeadBytes)
                return Refuse(kHeadTooLarge, "request trailers too large");
            if (end == std::string::npos)
                return Progress::NeedMore;
            const bool blank = WithoutCarriageReturn(std::string_view(buffer).substr(position, end - position)).empty();
            trailerBytes += lineBytes;
            position = end + 1;
            // Trailer fields are read past and dropped: no handler of ours reads them.
            if (blank)
                stage = Stage::Complete;
            break;
        }
        // Nothing more is consumed until TakeRequest sets the stage back to Head; bytes fed
        // meanwhile are only buffered.
        case Stage::Complete:
            return Progress::Complete;
        case Stage::Refused:
            return Progress::Refused;
        }
    }
}

// Checks the head, copies the fields to pass on into head with uniform line ends, and chooses the
// stage that reads the body. The text ends at its first blank line, so every header line in the
// loop has at least one character and front() is valid.
RequestFramer::Progress RequestFramer::ParseHead(std::string_view text)
{
    std::vector<std::string_view> lines;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t newline = text.find('\n', start);
        lines.push_back(WithoutCarriageReturn(text.substr(start, newline - start)));
        start = newline + 1;
    }
    while (!lines.empty() && lines.back().empty())
        lines.pop_back();
    if (lines.empty() || lines.front().empty())
        return Refuse(kBadRequest, "no request line");

    head.assign(lines.front());
    head += "\r\n";
    std::string length;
    std::vector<std::string> codings;
    bool expectsContinue = false;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string_view line = lines[i];
        if (line.front() == ' ' || line.front() == '\t')
            return Refuse(kBadRequest, "folded header line");
        const std::size_t colon = line.find(':');
        const std::string_view name = line.substr(0, colon);
        if (colon == std::string_view::npos || name.empty() || !std::all_of(name.begin(), name.end(), IsTokenChar))
            return Refuse(kBadRequest, "malformed header line");
        const std::string_view value = Trim(line.substr(colon + 1));
        if (SameName(name, "Content-Length")) {
            // A repeated length is accepted when its text is identical; "5" and "05" conflict.
            if (!length.empty() && length != value)
                return Refuse(kBadRequest, "conflicting lengths");
            length = value;
        } else if (SameName(name, "Transfer-Encoding")) {
            // Codings may be listed in one field or spread over several, and all are collected in
            // order. Empty items, as in "chunked,", are ignored.
            for (std::size_t start = 0; start <= value.size();) {
                const std::size_t comma = std::min(value.find(',', start), value.size());
                std::string coding = Strings::Lower(Trim(value.substr(start, comma - start)));
                if (!coding.empty())
                    codings.push_back(std::move(coding));
                start = comma + 1;
            }
        } else if (SameName(name, "Expect") && SameName(value, "100-continue")) {
            expectsContinue = true;
        } else if (SameName(name, "Range")) {
            // The range goes on under another name, and a field the client itself sent under that
            // name is dropped below, so its presence means a real Range field.
            head += fmt::format("{}: {}\r\n", kRangeHeader, value);
        } else if (!SameName(name, kRangeHeader)) {
            head.append(line);
            head += "\r\n";
        }
    }

    if (!codings.empty()) {
        // The two would place the end of the body differently, so neither is preferred.
        if (!length.empty())
            return Refuse(kBadRequest, "both a length and a transfer coding");
        if (codings != std::vector<std::string> {"chunked"})
            return Refuse(kBadRequest, "unsupported transfer coding");
        stage = Stage::ChunkSize;
        continueWanted = expectsContinue;
        return Progress::NeedMore;
    }
    std::uint64_t declared = 0;
    if (!length.empty()) {
        const auto [end, error] = std::from_chars(length.data(), length.data() + length.size(), declared);
        // The whole value must be digits: "12x" stops early and "+5" does not parse, so both are
        // malformed.
        if (error != std::errc {} || end != length.data() + length.size())
            return Refuse(kBadRequest, error == std::errc::result_out_of_range ? "request too large" : "malformed length");
        if (declared > limits.maxBodyBytes)
            return Refuse(kBadRequest, "request too large");
    }
    bodyWanted = static_cast<std::size_t>(declared);
    stage = Stage::Body;
    // With no body announced there is nothing for the client to hold back, so no interim answer is
    // asked for.
    continueWanted = expectsContinue && declared > 0;
    return Progress::NeedMore;
}
