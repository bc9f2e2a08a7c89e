/*
 * Feeds raw HTTP bytes to a RequestFramer and checks the progress it reports, the request it hands
 * out and the refusal it records. Bytes go in through Feed, whole or in pieces; after Complete a
 * test takes the request with TakeRequest, and Advance then looks for the next one among the bytes
 * already held. Whatever framing came in, the request taken out is expected to carry a plain
 * Content-Length. No socket is involved, so each case decides exactly where the input is cut.
 */
#include "server/request_framer.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>

namespace {

constexpr std::size_t kLimit = 1000;

// With 1000 body bytes and chunks of 300 this writes chunks of 300, 300, 300 and 100 bytes, their
// sizes in hex as 12c, 12c, 12c and 64. A body of 0 bytes yields the closing part alone.
std::string Chunked(std::size_t bodyBytes, std::size_t chunkBytes)
{
    std::string framed;
    for (std::size_t sent = 0; sent < bodyBytes; sent += chunkBytes) {
        const std::size_t size = std::min(chunkBytes, bodyBytes - sent);
        framed += fmt::format("{:x}\r\n{}\r\n", size, std::string(size, 'b'));
    }
    // The zero-size chunk ends the body. The trailer after it must not show up in the request the
    // framer rebuilds.
    return framed + "0\r\nX-Trailer: dropped\r\n\r\n";
}

/// Feeds `bytes` a few at a time, as a slow network delivers them.
RequestFramer::Progress FeedInPieces(RequestFramer& framer, std::string_view bytes, std::size_t piece = 7)
{
    RequestFramer::Progress progress = RequestFramer::Progress::NeedMore;
    // Stops at the first answer other than NeedMore, so what follows that piece is never fed and a
    // refusal is not overwritten. Pieces of 7 bytes cut through line ends, header names and chunk
    // sizes.
    for (std::size_t at = 0; at < bytes.size() && progress == RequestFramer::Progress::NeedMore; at += piece)
        progress = framer.Feed(bytes.substr(at, piece));
    return progress;
}

TEST(RequestFramer, CountsTheBodyAgainstTheLimitWhateverItsFraming)
{
    struct Case {
        const char* framing;
        std::size_t bodyBytes;
        bool accepted;
    };
    // The limit itself is allowed: 1000 bytes pass and 1001 do not. In the longest case the chunk
    // sizes add up past the limit at the fourth chunk (900 + 300 = 1200), long before the body
    // ends.
    for (const Case& c : {Case {"length", kLimit - 1, true}, Case {"length", kLimit, true}, Case {"length", kLimit + 1, false},
             Case {"chunked", kLimit - 1, true}, Case {"chunked", kLimit, true}, Case {"chunked", kLimit + 1, false},
             Case {"chunked", 100 * kLimit, false}}) {
        SCOPED_TRACE(fmt::format("{} body of {} bytes", c.framing, c.bodyBytes));
        const bool chunked = std::string_view(c.framing) == "chunked";
        const std::string request = chunked
            ? "POST /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n" + Chunked(c.bodyBytes, 300)
            : fmt::format("POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: {}\r\n\r\n{}", c.bodyBytes, std::string(c.bodyBytes, 'b'));
        RequestFramer framer({.maxBodyBytes = kLimit});
        const RequestFramer::Progress progress = FeedInPieces(framer, request);
        if (!c.accepted) {
            ASSERT_EQ(progress, RequestFramer::Progress::Refused);
            EXPECT_EQ(framer.GetRefusal().status, 400);
            EXPECT_EQ(framer.GetRefusal().reason, "request too large");
            continue;
        }
        ASSERT_EQ(progress, RequestFramer::Progress::Complete);
        const std::string plain = framer.TakeRequest();
        // The same text is expected for both framings: a chunked body comes out joined, with
        // Content-Length in place of Transfer-Encoding.
        EXPECT_EQ(plain, fmt::format("POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: {}\r\n\r\n{}", c.bodyBytes, std::string(c.bodyBytes, 'b')));
    }
}

TEST(RequestFramer, RefusesAnOversizedChunkBeforeItsBytesArrive)
{
    RequestFramer framer({.maxBodyBytes = kLimit});
    // 3e9 is hex for 1001, one more than the limit. Only the size line is fed, so the refusal has
    // to come from the announced size.
    EXPECT_EQ(framer.Feed("POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3e9\r\n"), RequestFramer::Progress::Refused);
}

TEST(RequestFramer, PipelinedRequestsComeOutWholeAndInOrder)
{
    RequestFramer framer({});
    // The body "hi" runs straight into the next GET, so only the Content-Length of 2 tells where
    // the second request ends.
    const std::string three = "GET /a HTTP/1.1\r\n\r\nPOST /b HTTP/1.1\r\nContent-Length: 2\r\n\r\nhiGET /c HTTP/1.1\r\nHost: x\r\n\r\nGET /d";
    ASSERT_EQ(framer.Feed(three), RequestFramer::Progress::Complete);
    EXPECT_EQ(framer.TakeRequest(), "GET /a HTTP/1.1\r\nContent-Length: 0\r\n\r\n");
    // Feed reports the first request only; Advance finds the next in the held bytes, with nothing
    // new fed.
    ASSERT_EQ(framer.Advance(), RequestFramer::Progress::Complete);
    EXPECT_EQ(framer.TakeRequest(), "POST /b HTTP/1.1\r\nContent-Length: 2\r\n\r\nhi");
    ASSERT_EQ(framer.Advance(), RequestFramer::Progress::Complete);
    EXPECT_EQ(framer.TakeRequest(), "GET /c HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n");
    EXPECT_EQ(framer.Advance(), RequestFramer::Progress::NeedMore);
    EXPECT_TRUE(framer.HasStarted()) << "the start of a fourth is held";
    // The fourth request is split between two feeds, "GET /d" and the rest of its line.
    EXPECT_EQ(framer.Feed(" HTTP/1.1\r\n\r\n"), RequestFramer::Progress::Complete);
}

TEST(RequestFramer, HandsRangesToTheHandlersAndAnswersExpectItself)
{
    RequestFramer framer({});
    // The client sends a range of its own and also a field under the framer's internal name. Only
    // the value of the real range header, 0-9, may reach the handler under that name; the client's
    // 5- is dropped, and so is Expect.
    const std::string head = fmt::format("POST /x HTTP/1.1\r\nrange: bytes=0-9\r\n{}: bytes=5-\r\nExpect: 100-continue\r\n"
                                         "Content-Length: 3\r\n\r\n",
        RequestFramer::kRangeHeader);
    // The head is complete but its 3 body bytes are still due, hence NeedMore. This is the moment
    // a client that sent Expect waits for its answer.
    ASSERT_EQ(framer.Feed(head), RequestFramer::Progress::NeedMore);
    EXPECT_TRUE(framer.TakeContinueRequest());
    EXPECT_FALSE(framer.TakeContinueRequest()) << "once per request";
    ASSERT_EQ(framer.Feed("abc"), RequestFramer::Progress::Complete);
    EXPECT_EQ(framer.TakeRequest(), fmt::format("POST /x HTTP/1.1\r\n{}: bytes=0-9\r\nContent-Length: 3\r\n\r\nabc", RequestFramer::kRangeHeader));
}

TEST(RequestFramer, RefusesAmbiguousAndMalformedFraming)
{
    struct Case {
        const char* name;
        std::string bytes;
        int status;
        const char* reason = nullptr; // where another refusal would give the same status
    };
    // Status 431 is for a head or trailer section that grows without end; the other cases are 400.
    // In "chunk not closed" the size says 2, so "cd" stands where the line end should be.
    const Case cases[] = {
        {"length and chunks", "POST / HTTP/1.1\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n", 400},
        {"two lengths", "POST / HTTP/1.1\r\nContent-Length: 3\r\nContent-Length: 4\r\n\r\n", 400},
        {"signed length", "POST / HTTP/1.1\r\nContent-Length: -3\r\n\r\n", 400},
        {"length past 64 bits", "POST / HTTP/1.1\r\nContent-Length: 99999999999999999999999\r\n\r\n", 400},
        {"another coding", "POST / HTTP/1.1\r\nTransfer-Encoding: gzip, chunked\r\n\r\n", 400},
        {"chunk size not hex", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", 400},
        {"chunk size overflow", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nffffffffffffffffff1\r\n", 400},
        {"chunk not closed", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nabcd\r\n", 400},
        {"endless chunk size line", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n1;" + std::string(1000, 'e'), 400},
        {"folded header", "GET / HTTP/1.1\r\nHost: x\r\n continued\r\n\r\n", 400, "folded header line"},
        {"header folded by a tab", "GET / HTTP/1.1\r\nHost: x\r\n\tX-Folded: y\r\n\r\n", 400, "folded header line"},
        {"space before colon", "GET / HTTP/1.1\r\nContent-Length : 5\r\n\r\n", 400},
        {"head without end", "GET / HTTP/1.1\r\nX: " + std::string(70'000, 'a'), 431},
        {"endless trailers", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\nX: " + std::string(70'000, 'a'), 431},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RequestFramer framer({.maxBodyBytes = kLimit});
        // Pieces of 4096 bytes take the 70,000-byte cases through in at most 18 feeds, where
        // 7-byte pieces would need some ten thousand.
        ASSERT_EQ(FeedInPieces(framer, c.bytes, 4096), RequestFramer::Progress::Refused);
        EXPECT_EQ(framer.GetRefusal().status, c.status) << framer.GetRefusal().reason;
        if (c.reason) {
            EXPECT_EQ(framer.GetRefusal().reason, c.reason);
        }
    }
}

} // namespace
