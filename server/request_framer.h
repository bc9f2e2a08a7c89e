#pragma once

#include <cstddef>
#include <string>
#include <string_view>

/// Cuts the bytes a client connection delivers into whole HTTP/1.1 requests before any handler
/// sees them, and enforces the size limits while reading: the head is bounded, and the body is
/// counted as it arrives whatever its framing (a length or chunks), so an oversized request is
/// refused without being held. A whole request comes out in one plain form: chunks joined,
/// exactly one Content-Length, "Expect: 100-continue" answered here, and any "Range" header
/// handed to the handlers under kRangeHeader. Bytes after a request (pipelined ones) stay for
/// the next.
class RequestFramer {
public:
    /// The name a client's "Range" header reaches the handlers under. Ranges are answered by
    /// the handler that knows the resource's size; the library would send every range asked
    /// for, however many and however overlapping.
    static constexpr std::string_view kRangeHeader = "Songquiz-Requested-Range";

    struct Limits {
        std::size_t maxHeadBytes = std::size_t {64} << 10;
        std::size_t maxBodyBytes = std::size_t {1} << 20;
    };
    enum class Progress { NeedMore, Complete, Refused };
    struct Refusal {
        int status = 0;
        std::string reason;
    };

    explicit RequestFramer(Limits limits);

    /// Takes more bytes of the connection and works through them.
    Progress Feed(std::string_view bytes);
    /// Works through the bytes already held: after TakeRequest, a pipelined request may be whole.
    Progress Advance();
    /// When Complete: the request in its plain form. The framer goes on to the next request.
    [[nodiscard]] std::string TakeRequest();
    [[nodiscard]] const Refusal& GetRefusal() const { return refusal; }
    /// Whether any byte of the current request has arrived.
    [[nodiscard]] bool HasStarted() const { return !buffer.empty() || stage != Stage::Head; }
    /// True once per request whose head asks to hear "100 Continue" before it sends its body.
    [[nodiscard]] bool TakeContinueRequest();

private:
    enum class Stage { Head, Body, ChunkSize, ChunkData, ChunkEnd, Trailers, Complete, Refused };

    Progress Refuse(int status, std::string reason);
    Progress ParseHead(std::string_view head);
    /// The next line of the buffer from `from` (without its line end); npos when not whole.
    [[nodiscard]] std::size_t LineEnd(std::size_t from) const;
    /// Moves what the buffer holds of the body bytes still wanted into the body; true once none are.
    bool TakeBodyBytes();
    Progress Step();

    Limits limits;
    Stage stage = Stage::Head;
    std::string buffer; // bytes of the connection not yet dropped
    std::size_t position = 0; // how far into the buffer the current step has worked
    std::size_t headScanned = 0; // where the search for the head's end resumes
    std::string head; // request line and kept headers, each ending in CRLF
    std::string body;
    std::size_t bodyWanted = 0; // bytes of the body (or current chunk) still to come
    std::size_t trailerBytes = 0;
    bool continueWanted = false;
    Refusal refusal;
};
