#include "server/shipped_files.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

namespace {

TEST(ShippedFiles, FindsAFolderOfTheBuildTreeOrOfAnInstalledTree)
{
    struct Case {
        std::vector<const char*> existing; // relative to the tree's root
        const char* expected;
    };
    const Case cases[] = {
        {{"server-data"}, "server-data"}, // a build tree: bin/ beside server-data/
        {{"share/songquiz/server-data"}, "share/songquiz/server-data"}, // installed
        {{"server-data", "share/songquiz/server-data"}, "server-data"},
        {{"share/songquiz/assets"}, "server-data"}, // another folder is no match: the build's place
        {{}, "server-data"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.existing.empty() ? "none" : c.existing.front());
        TempDir root;
        std::filesystem::create_directories(root / "bin");
        for (const char* folder : c.existing)
            std::filesystem::create_directories(root / folder);
        EXPECT_EQ(ShippedFiles::Find(root / "bin", "server-data"), (root / c.expected).lexically_normal());
    }
}

TEST(ShippedFiles, TheBuildsOwnFoldersAreFoundFromItsPrograms)
{
    // This suite runs from the build's bin/, which the server's documents and the assets sit beside.
    EXPECT_TRUE(std::filesystem::is_regular_file(ShippedFiles::ServerData() / "GameConfig.json"));
    EXPECT_TRUE(std::filesystem::is_directory(ShippedFiles::Assets() / "LocalMusic"));
}

} // namespace
