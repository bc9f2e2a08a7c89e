// Moving bytes to and from one client's socket: over a real loopback TCP connection, both ends
// non-blocking as the server keeps them.

#include "server/socket_transfer.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;
using SocketTransfer::Endpoint;
using SocketTransfer::ReadOutcome;

/// Both ends of one loopback TCP connection, non-blocking; closed with the pair.
class SocketPair {
public:
    // Makes the connection on one thread: connect completes from the listener's backlog before
    // accept is called. Failures are recorded with EXPECT, since a constructor cannot use ASSERT.
    SocketPair()
    {
        const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
        // The port stays 0, so the kernel picks a free one at bind; getsockname then writes it
        // into this same struct for connect to use.
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        EXPECT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(listener, 1), 0);
        EXPECT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
        client = ::socket(AF_INET, SOCK_STREAM, 0);
        EXPECT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        server = ::accept(listener, nullptr, nullptr);
        ::close(listener);
        // Done only now, because a non-blocking connect could return before the connection stands
        // and accept could find none waiting.
        for (int end : {client, server})
            ::fcntl(end, F_SETFL, ::fcntl(end, F_GETFL) | O_NONBLOCK);
    }
    ~SocketPair()
    {
        CloseClient();
        ::close(server);
    }
    SocketPair(const SocketPair&) = delete;
    SocketPair& operator=(const SocketPair&) = delete;

    void CloseClient()
    {
        if (client >= 0)
            ::close(client);
        // Marks the end as closed, so that the destructor does not close a descriptor number that
        // may since belong to something else.
        client = -1;
    }

    /// Everything the client end receives until the server end is shut for writing.
    std::string ReadAllAtClient()
    {
        ::fcntl(client, F_SETFL, ::fcntl(client, F_GETFL) & ~O_NONBLOCK);
        std::string all;
        char piece[65536];
        // The client end has just been made blocking, so recv waits for data. It returns 0 once
        // the server end is shut for writing and all bytes are read, and -1 on an error; both end
        // the loop.
        for (ssize_t got; (got = ::recv(client, piece, sizeof piece, 0)) > 0;)
            all.append(piece, static_cast<std::size_t>(got));
        return all;
    }

    int client = -1;
    int server = -1;
};

// Steps of 7 run through all 26 letters, and the letter shifts by one more every 4093 bytes, so
// lost or repeated blocks show. Byte 0 is 'a' and byte 1 is 'h'; byte 4093 is 'a' where it would
// be 'z' without the shift.
std::string Pattern(std::size_t size)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>('a' + (i * 7 + i / 4093) % 26);
    return bytes;
}

TEST(SocketTransfer, WriteAllSendsEveryByteThroughAFullSocketBuffer)
{
    SocketPair pair;
    // Many times what the kernel buffers: the writer waits for the reader again and again.
    const std::string bytes = Pattern(std::size_t {8} << 20);
    std::string received;
    // The reader has to run while the writer writes: on one thread, WriteAll would fill the
    // buffers and wait until its time ran out.
    std::thread reader([&] { received = pair.ReadAllAtClient(); });
    const bool sent = SocketTransfer::WriteAll(Endpoint {pair.server, nullptr}, bytes, 5000ms);
    ::shutdown(pair.server, SHUT_WR);
    // The shutdown above is what ends the reader's loop; without it this join would not return.
    // After the join, `received` is no longer shared.
    reader.join();
    EXPECT_TRUE(sent);
    EXPECT_EQ(received.size(), bytes.size());
    // Compared inside EXPECT_TRUE, so that a failure does not print megabytes of text.
    EXPECT_TRUE(received == bytes);
}

TEST(SocketTransfer, SendFileAllSendsTheAskedRangeOfTheFile)
{
    TempDir folder;
    const std::string contents = Pattern(std::size_t {3} << 20);
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is opened for reading.
    std::ofstream(folder / "song.mp3", std::ios::binary) << contents;
    const int file = ::open((folder / "song.mp3").c_str(), O_RDONLY);
    ASSERT_GE(file, 0);
    SocketPair pair;
    std::string received;
    std::thread reader([&] { received = pair.ReadAllAtClient(); });
    const std::size_t offset = 1000;
    // The range starts 1000 bytes in and stops 4000 short of the end (1000 + size - 5000), so
    // ignoring either the offset or the length would change the result.
    const std::size_t length = contents.size() - 5000;
    const bool sent = SocketTransfer::SendFileAll(pair.server, file, offset, length, 5000ms);
    ::shutdown(pair.server, SHUT_WR);
    reader.join();
    ::close(file);
    EXPECT_TRUE(sent);
    EXPECT_TRUE(received == contents.substr(offset, length));
}

TEST(SocketTransfer, SendingFailsWhenTheClientTakesNothingOrIsGone)
{
    TempDir folder;
    // Must be more than both ends' buffers hold together: if it fitted, sending would succeed with
    // no reader and the checks below would fail.
    const std::string big = Pattern(std::size_t {32} << 20);
    std::ofstream(folder / "big", std::ios::binary) << big;
    const int file = ::open((folder / "big").c_str(), O_RDONLY);
    ASSERT_GE(file, 0);
    {
        // A client that reads nothing: once the buffers are full, the wait runs out.
        SocketPair pair;
        EXPECT_FALSE(SocketTransfer::WriteAll(Endpoint {pair.server, nullptr}, big, 20ms));
    }
    {
        SocketPair pair;
        EXPECT_FALSE(SocketTransfer::SendFileAll(pair.server, file, 0, big.size(), 20ms));
    }
    {
        // A client that has gone: the send fails (and raises no SIGPIPE).
        SocketPair pair;
        pair.CloseClient();
        // The first bytes may still be accepted after the client has closed. The reset they
        // provoke makes a later send fail, and the size of `big` makes sure there is a later one.
        EXPECT_FALSE(SocketTransfer::WriteAll(Endpoint {pair.server, nullptr}, big, 1000ms));
    }
    ::close(file);
}

TEST(SocketTransfer, ReadSomeTellsDataFromNothingYetFromAClosedConnection)
{
    SocketPair pair;
    // Starts non-empty to show that a read clears the string even when there is nothing to read.
    std::string into = "left over";
    bool wantsWrite = false;
    EXPECT_EQ(SocketTransfer::ReadSome(Endpoint {pair.server, nullptr}, into, 16, wantsWrite), ReadOutcome::WouldBlock);
    EXPECT_EQ(into, "");

    // 18 bytes against a piece of 16: the first read takes the request line with its line end, the
    // second the 2 bytes left.
    ASSERT_EQ(::send(pair.client, "GET / HTTP/1.1\r\n\r\n", 18, 0), 18);
    // Through loopback the bytes are there once send returned; what exceeds the piece waits.
    EXPECT_EQ(SocketTransfer::ReadSome(Endpoint {pair.server, nullptr}, into, 16, wantsWrite), ReadOutcome::Data);
    EXPECT_EQ(into, "GET / HTTP/1.1\r\n");
    EXPECT_EQ(SocketTransfer::ReadSome(Endpoint {pair.server, nullptr}, into, 16, wantsWrite), ReadOutcome::Data);
    EXPECT_EQ(into, "\r\n");

    pair.CloseClient();
    EXPECT_EQ(SocketTransfer::ReadSome(Endpoint {pair.server, nullptr}, into, 16, wantsWrite), ReadOutcome::Closed);
    EXPECT_FALSE(wantsWrite);
}

TEST(SocketTransfer, PeerOfNamesIpv4AndIpv6Addresses)
{
    sockaddr_storage storage {};
    auto& v4 = reinterpret_cast<sockaddr_in&>(storage);
    v4.sin_family = AF_INET;
    // Ports are stored in network byte order; PeerOf has to turn them back into 8620 and 443.
    v4.sin_port = htons(8620);
    ::inet_pton(AF_INET, "127.1.2.3", &v4.sin_addr);
    EXPECT_EQ(SocketTransfer::PeerOf(storage), (std::pair<std::string, int> {"127.1.2.3", 8620}));

    // The same storage is used again, so the IPv4 address is wiped first.
    storage = {};
    auto& v6 = reinterpret_cast<sockaddr_in6&>(storage);
    v6.sin6_family = AF_INET6;
    v6.sin6_port = htons(443);
    ::inet_pton(AF_INET6, "2001:db8::1", &v6.sin6_addr);
    EXPECT_EQ(SocketTransfer::PeerOf(storage), (std::pair<std::string, int> {"2001:db8::1", 443}));
}

} // namespace
