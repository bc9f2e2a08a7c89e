/*
 * Checks how the data and assets folders are chosen from an environment passed in as a plain
 * struct, so the tests neither read nor change the process's own variables. Choosing a folder and
 * creating it are separate steps: resolving only computes paths, and the data folder appears on
 * disk when it is asked for.
 */
#include "engine/storage/paths.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>

TEST(Paths, DataDirFollowsXdgRules)
{
    struct Case {
        const char* xdgDataHome;
        const char* home;
        const char* expected;
    };
    // An empty string plays the part of an unset variable. With neither variable usable, the
    // result is a relative path, which depends on the working directory.
    const Case cases[] = {
        {"/xdg/data", "/home/ann", "/xdg/data/songquiz"},
        {"", "/home/ann", "/home/ann/.local/share/songquiz"},
        {"relative/data", "/home/ann", "/home/ann/.local/share/songquiz"}, // relative values are invalid
        {"", "", "songquiz"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "XDG_DATA_HOME=" << c.xdgDataHome << " HOME=" << c.home);
        Paths::Environment environment {c.xdgDataHome, c.home, "/opt/songquiz/bin"};
        EXPECT_EQ(Paths::DefaultDataDir(environment), std::filesystem::path(c.expected));
    }
}

TEST(Paths, AssetsAreFoundBesideTheExecutable)
{
    struct Case {
        const char* existing; // relative to the install root, empty for none
        const char* expected;
    };
    const Case cases[] = {
        {"bin/assets", "bin/assets"},
        {"assets", "assets"},                           // a build tree: bin/ beside assets/
        {"share/songquiz/assets", "share/songquiz/assets"},
        {"", "assets"},                                 // none: the build tree's place
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.existing);
        TempDir root;
        // The executable's folder exists in every case, so only the assets folder varies.
        std::filesystem::create_directories(root / "bin");
        if (*c.existing)
            std::filesystem::create_directories(root / c.existing);
        Paths::Environment environment {"", "/home/ann", root / "bin"};
        // Path equality compares the elements as written, without consulting the disk, so the
        // expected path is normalised first.
        EXPECT_EQ(Paths::DefaultAssetsDir(environment), (root / c.expected).lexically_normal());
    }
}

TEST(Paths, OverridesWinAndTheDataDirIsMadeOnRequest)
{
    TempDir root;
    Paths::Environment environment {"/xdg", "/home/ann", root.Path()};
    const Paths defaults = Paths::Resolve({}, environment);
    EXPECT_EQ(defaults.DataDir(), std::filesystem::path("/xdg/songquiz"));

    // Two missing levels are used, so creation must make parents as well. Overrides are taken as
    // given, with no application folder appended.
    const Paths paths = Paths::Resolve({root / "data" / "nested", root / "my-assets"}, environment);
    EXPECT_EQ(paths.DataDir(), root / "data" / "nested");
    EXPECT_EQ(paths.AssetsDir(), root / "my-assets");
    EXPECT_FALSE(std::filesystem::exists(paths.DataDir())) << "nothing is made until asked";
    ASSERT_TRUE(paths.CreateDataDir().Ok());
    EXPECT_TRUE(std::filesystem::is_directory(paths.DataDir()));
    EXPECT_TRUE(paths.CreateDataDir().Ok()) << "an existing folder is fine";

    // The temporary stream closes at the end of the statement, leaving a regular file where the
    // next line wants a folder.
    std::ofstream(root / "a-file") << "x";
    EXPECT_FALSE(Paths(root / "a-file", root.Path()).CreateDataDir().Ok());
}
