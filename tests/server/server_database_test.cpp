/*
 * Runs SQL through ServerDatabase, on a file in a temporary folder and with an empty path, and
 * checks the rows and errors that come back. Whole scripts go through ExecuteScript and single
 * statements with their values through Query, and both report failure in a Result.
 */
#include "server/server_database.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

namespace {

TEST(ServerDatabase, ValuesTravelAsParametersAndSurviveAReopen)
{
    TempDir folder;
    const std::filesystem::path file = folder / "server.db";
    // Pasted into the SQL text this would end the INSERT and drop the table. Bound to ?1 it has to
    // come back character for character.
    const std::string hostile = "x'); DROP TABLE players; --";
    {
        Result<std::unique_ptr<ServerDatabase>> database = ServerDatabase::Open(file);
        ASSERT_TRUE(database.Ok()) << database.GetError().message;
        ASSERT_TRUE((*database)->ExecuteScript("CREATE TABLE players (id INTEGER PRIMARY KEY, name TEXT)").Ok());
        ASSERT_TRUE((*database)->Query("INSERT INTO players (name) VALUES (?1)", {hostile}).Ok());
    }
    // The block above has destroyed the first database object, so the row can only come from the
    // file.
    Result<std::unique_ptr<ServerDatabase>> reopened = ServerDatabase::Open(file);
    ASSERT_TRUE(reopened.Ok());
    Result<std::vector<ServerDatabase::Row>> rows = (*reopened)->Query("SELECT id, name FROM players");
    ASSERT_TRUE(rows.Ok()) << rows.GetError().message;
    ASSERT_EQ(rows->size(), 1U);
    // The first row of an empty table with an INTEGER PRIMARY KEY gets id 1.
    EXPECT_EQ(ServerDatabase::FirstInteger(*rows), 1);
    EXPECT_EQ(std::get<std::string>((*rows)[0][1]), hostile);
}

TEST(ServerDatabase, BadSqlIsAnErrorNamingTheStatement)
{
    Result<std::unique_ptr<ServerDatabase>> database = ServerDatabase::Open({});
    ASSERT_TRUE(database.Ok());
    Result<std::vector<ServerDatabase::Row>> rows = (*database)->Query("SELECT * FROM missing");
    ASSERT_FALSE(rows.Ok());
    EXPECT_NE(rows.GetError().message.find("missing"), std::string::npos);
    EXPECT_FALSE((*database)->ExecuteScript("NOT SQL").Ok());
}

} // namespace
