// Every program and script of the project is asked the same way: --help and -h print its usage
// on standard output, --version its name and the project's version, and an option it does not
// know or one left without its value is named on standard error with exit status 2. None of
// that, nor scripts/play refusing a port that is taken, installs or builds anything.

#include "songquiz/version.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Program {
    std::string name; // as --version names it
    std::filesystem::path path;
    std::vector<std::string> missingValue; // arguments that leave a value out
    std::string missingMention; // what the complaint about them names
};

std::vector<Program> Programs()
{
    const std::filesystem::path bin = BuildDir() / "bin";
    const std::filesystem::path scripts = SourceDir() / "scripts";
    return {
        {"songquiz", bin / "songquiz", {"--seed"}, "--seed"},
        {"songquiz-server", bin / "songquiz-server", {"--port"}, "--port"},
        {"songquiz-import", bin / "songquiz-import", {"music", "--out"}, "--out"},
        {"cluster", scripts / "cluster", {"--nodes", "2", "--port"}, "--port"},
        {"fuzz", scripts / "fuzz", {"all"}, "SECONDS"},
        {"play", scripts / "play", {"--window"}, "--window"},
    };
}

/// A folder whose installers and build tools only note that they were called, put first on
/// the PATH of the programs run here.
class ToolTrap {
public:
    ToolTrap()
    {
        for (const char* tool : {"cmake", "ninja", "apt-get", "sudo", "dpkg-query"}) {
            const std::filesystem::path file = folder / tool;
            std::ofstream(file) << "#!/bin/sh\necho \"" << tool << " $*\" >>" << Log() << "\nexit 1\n";
            std::filesystem::permissions(file, std::filesystem::perms::owner_all);
        }
    }

    /// Runs a program with this folder first on its PATH.
    [[nodiscard]] ChildRun Run(const std::filesystem::path& program, const std::vector<std::string>& arguments) const
    {
        std::vector<std::string> words {"PATH=" + folder.Path().string() + ":" + std::getenv("PATH"), program.string()};
        words.insert(words.end(), arguments.begin(), arguments.end());
        TempDir console;
        return RunChild("env", words, console.Path(), std::chrono::seconds(60));
    }

    /// The calls of the trapped tools so far, one a line.
    [[nodiscard]] std::string Calls() const
    {
        std::ifstream in(Log());
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

private:
    [[nodiscard]] std::filesystem::path Log() const { return folder / "calls.log"; }
    TempDir folder;
};

/// A socket listening on a loopback port of the system's choosing while the object lives.
class ListeningSocket {
public:
    ListeningSocket()
    {
        fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0); // held by this process alone
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (bind(fd, reinterpret_cast<sockaddr*>(&address), length) == 0 && listen(fd, 4) == 0
            && getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            port = ntohs(address.sin_port);
    }
    ~ListeningSocket() { close(fd); }
    ListeningSocket(const ListeningSocket&) = delete;
    ListeningSocket& operator=(const ListeningSocket&) = delete;

    [[nodiscard]] int Port() const { return port; }

private:
    int fd = -1;
    int port = 0;
};

/// Every long option a usage text names.
std::set<std::string> OptionsNamed(const std::string& usage)
{
    const std::regex option("--[a-z][a-z-]*");
    std::set<std::string> names;
    for (auto it = std::sregex_iterator(usage.begin(), usage.end(), option); it != std::sregex_iterator(); ++it)
        names.insert(it->str());
    return names;
}

/// The options of a usage text's option lines ("  --seed S   ..."), each with whether it takes
/// a value.
std::map<std::string, bool> OptionLines(const std::string& usage)
{
    const std::regex line(R"(^ +(?:-h, )?(--[a-z][a-z-]*)( [^ ]+)?(?:  |$))");
    std::map<std::string, bool> options;
    std::istringstream in(usage);
    for (std::string text; std::getline(in, text);) {
        if (std::smatch match; std::regex_search(text, match, line))
            options[match[1].str()] = match[2].matched;
    }
    return options;
}

bool HaveSs() { return access("/usr/bin/ss", X_OK) == 0 || access("/bin/ss", X_OK) == 0; }

} // namespace

TEST(EveryCommand, AnswersHelpVersionAndBadOptionsTheSameWay)
{
    const ToolTrap trap;
    for (const Program& program : Programs()) {
        SCOPED_TRACE(program.name);
        const ChildRun help = trap.Run(program.path, {"--help"});
        ASSERT_TRUE(help.ended);
        EXPECT_EQ(help.exitCode, 0) << help.err;
        EXPECT_TRUE(help.err.empty()) << help.err;
        EXPECT_NE(help.out.find(program.path.filename().string() + " "), std::string::npos) << help.out;
        EXPECT_NE(help.out.find("--version"), std::string::npos) << help.out;
        const ChildRun shortHelp = trap.Run(program.path, {"-h"});
        EXPECT_EQ(shortHelp.exitCode, 0) << shortHelp.err;
        EXPECT_EQ(shortHelp.out, help.out);

        const ChildRun version = trap.Run(program.path, {"--version"});
        EXPECT_EQ(version.exitCode, 0) << version.err;
        EXPECT_EQ(version.out, program.name + " " + kSongquizVersion + "\n");
        EXPECT_TRUE(version.err.empty()) << version.err;

        struct Refusal {
            const char* what;
            std::vector<std::string> arguments;
            std::string mention;
        };
        for (const Refusal& refusal : {Refusal {"unknown option", {"--no-such-option"}, "--no-such-option"},
                 Refusal {"missing value", program.missingValue, program.missingMention}}) {
            SCOPED_TRACE(refusal.what);
            const ChildRun run = trap.Run(program.path, refusal.arguments);
            ASSERT_TRUE(run.ended);
            EXPECT_EQ(run.exitCode, 2) << run.err;
            EXPECT_TRUE(run.out.empty()) << run.out;
            EXPECT_NE(run.err.find(refusal.mention), std::string::npos) << run.err;
            EXPECT_EQ(run.err.find("unbound variable"), std::string::npos) << run.err;
        }
    }
    EXPECT_EQ(trap.Calls(), "") << "nothing is installed or built for these";
}

TEST(EveryCommand, PlayRefusesATakenPortBeforeBuildingAnything)
{
    const ToolTrap trap;
    const ListeningSocket taken;
    ASSERT_NE(taken.Port(), 0);
    const std::string port = std::to_string(taken.Port());
    const ChildRun run = trap.Run(SourceDir() / "scripts" / "play", {"--port", port, "--fullscreen"});
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_NE(run.err.find("port " + port + " is taken"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("--port N"), std::string::npos) << run.err;
    if (HaveSs()) {
        EXPECT_NE(run.err.find("by test_scenario"), std::string::npos) << "ss names this process: " << run.err;
    }
    EXPECT_EQ(trap.Calls(), "");
}

TEST(EveryCommand, PlayPassesOnEveryOptionOfTheGame)
{
    const ToolTrap trap;
    const std::set<std::string> play = OptionsNamed(trap.Run(SourceDir() / "scripts" / "play", {"--help"}).out);
    const std::map<std::string, bool> game = OptionLines(trap.Run(BuildDir() / "bin" / "songquiz", {"--help"}).out);
    ASSERT_TRUE(game.contains("--window") && game.at("--window")) << "the game's usage is read";
    ASSERT_TRUE(game.contains("--fullscreen") && !game.at("--fullscreen"));
    for (const auto& [option, takesValue] : game) {
        if (option == "--help" || option == "--version")
            continue;
        SCOPED_TRACE(option);
        EXPECT_TRUE(play.contains(option)) << "scripts/play --help does not name it";
        // One play passes on goes as far as the port check, which refuses the taken port
        // without building; one it did not know would be refused as unknown, with 2.
        const ListeningSocket taken;
        std::vector<std::string> arguments {"--port", std::to_string(taken.Port()), option};
        if (takesValue)
            arguments.push_back("1");
        const ChildRun run = trap.Run(SourceDir() / "scripts" / "play", arguments);
        EXPECT_EQ(run.exitCode, 1) << run.err;
        EXPECT_NE(run.err.find("is taken"), std::string::npos) << run.err;
    }
    EXPECT_EQ(trap.Calls(), "");
}
