/*
 * Checks a count of open connections that is bounded both for one client and over all clients. A
 * connection is admitted under a client's name, may be moved to another name as its requests
 * change, and is released under the name it holds last. The empty name belongs to no client: it
 * takes a place in the total but has no count or bound of its own.
 */
#include "server/client_connections.h"

#include <gtest/gtest.h>

namespace {

TEST(ClientConnections, BoundsEachClientAndTheWholeAndFreesASlotOnRelease)
{
    ClientConnections connections(2, 4);
    EXPECT_TRUE(connections.Admit("10.0.0.1"));
    EXPECT_TRUE(connections.Admit("10.0.0.1"));
    EXPECT_FALSE(connections.Admit("10.0.0.1")) << "a third from one client";
    EXPECT_TRUE(connections.Admit("10.0.0.2"));
    EXPECT_TRUE(connections.Admit("")) << "a proxy's connection counts for no client";
    // 2 + 1 + 1 are open by now, so the total of 4 refuses even a client that has none.
    EXPECT_FALSE(connections.Admit("10.0.0.3")) << "four open in all";
    EXPECT_EQ(connections.Open(), 4);

    connections.Release("10.0.0.1");
    EXPECT_EQ(connections.OpenFor("10.0.0.1"), 1);
    EXPECT_TRUE(connections.Admit("10.0.0.1"));
    connections.Release("");
    EXPECT_EQ(connections.Open(), 3);
    EXPECT_EQ(connections.OpenFor(""), 0);
}

TEST(ClientConnections, AProxysConnectionIsCountedForEachRequestsClientInTurn)
{
    ClientConnections connections(1, 10);
    ASSERT_TRUE(connections.Admit(""));
    ASSERT_TRUE(connections.Admit(""));
    EXPECT_TRUE(connections.Move("", "10.0.0.1"));
    // A refused move changes nothing: the second connection stays under the empty name and is
    // moved again below.
    EXPECT_FALSE(connections.Move("", "10.0.0.1")) << "the client's one connection is in use";
    EXPECT_EQ(connections.OpenFor("10.0.0.1"), 1);

    // The first connection's next request is another client's; the second one's then fits.
    EXPECT_TRUE(connections.Move("10.0.0.1", "10.0.0.2"));
    EXPECT_TRUE(connections.Move("", "10.0.0.1"));
    EXPECT_TRUE(connections.Move("10.0.0.1", "10.0.0.1")) << "the same client again";
    EXPECT_EQ(connections.OpenFor("10.0.0.1"), 1);

    EXPECT_TRUE(connections.Move("10.0.0.2", ""));
    connections.Release("10.0.0.1");
    connections.Release("");
    EXPECT_EQ(connections.Open(), 0);
    EXPECT_EQ(connections.OpenFor("10.0.0.1"), 0);
    EXPECT_EQ(connections.OpenFor("10.0.0.2"), 0);
}

} // namespace
