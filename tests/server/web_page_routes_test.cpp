#include "server/web_page_routes.h"

#include "server/reference_server.h"
#include "server/server_options.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <zlib.h>

#include <fstream>

namespace {

void WriteFile(const std::filesystem::path& file, std::string_view bytes)
{
    std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string Gzip(std::string_view text)
{
    z_stream stream {};
    // 15 + 16: a gzip wrapper around the deflate stream, as gzip(1) writes.
    EXPECT_EQ(deflateInit2(&stream, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY), Z_OK);
    std::string out(deflateBound(&stream, text.size()) + 32, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    stream.avail_in = static_cast<uInt>(text.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

/// A page folder as the web build leaves it, served by a server with only this module.
class WebPageRoutesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        WriteFile(folder / "songquiz.html", "<html>page</html>");
        WriteFile(folder / "songquiz.wasm", std::string("\0asm\1\0\0\0", 8));
        // The compressed copy says something else, so a test can tell which of the two came.
        WriteFile(folder / "songquiz.js", "plain script");
        WriteFile(folder / "songquiz.js.gz", Gzip("compressed script"));
        WriteFile(folder / "notes.txt", "not part of the page");
        std::filesystem::create_directories(folder / "sub");
        WriteFile(folder / "sub" / "songquiz.js", "deeper");
        WriteFile(outside / "secret.js", "outside the folder");

        ServerOptions options;
        options.port = 0;
        Result<std::unique_ptr<ReferenceServer>> made = ReferenceServer::Create(options);
        ASSERT_TRUE(made.Ok());
        server = std::move(*made);
        server->AddModule(std::make_unique<WebPageRoutes>(folder.Path()));
        ASSERT_TRUE(server->Start().Ok());
        client = std::make_unique<httplib::Client>("127.0.0.1", server->Port());
    }

    httplib::Result Get(const std::string& path, httplib::Headers headers = {}) { return client->Get(path, headers); }

    TempDir folder;
    TempDir outside;
    std::unique_ptr<ReferenceServer> server;
    std::unique_ptr<httplib::Client> client;
};

TEST_F(WebPageRoutesTest, ServesEachFileWithItsTypeAndTheIsolationThreadsNeed)
{
    struct Case {
        std::string path;
        std::string type;
        std::string body;
    };
    const std::vector<Case> cases {
        {"/play", "text/html; charset=utf-8", "<html>page</html>"},
        {"/play/", "text/html; charset=utf-8", "<html>page</html>"},
        {"/play/songquiz.wasm", "application/wasm", std::string("\0asm\1\0\0\0", 8)},
    };
    for (const Case& c : cases) {
        httplib::Result reply = Get(c.path);
        ASSERT_TRUE(reply) << c.path;
        EXPECT_EQ(reply->status, 200) << c.path;
        EXPECT_EQ(reply->get_header_value("Content-Type"), c.type) << c.path;
        EXPECT_EQ(reply->body, c.body) << c.path;
        EXPECT_EQ(reply->get_header_value("Cross-Origin-Opener-Policy"), "same-origin") << c.path;
        EXPECT_EQ(reply->get_header_value("Cross-Origin-Embedder-Policy"), "require-corp") << c.path;
    }
}

TEST_F(WebPageRoutesTest, SendsTheGzipCopyOnlyToABrowserThatTakesIt)
{
    httplib::Result compressed = Get("/play/songquiz.js", {{"Accept-Encoding", "gzip, deflate"}});
    ASSERT_TRUE(compressed);
    EXPECT_EQ(compressed->status, 200);
    EXPECT_EQ(compressed->body, "compressed script"); // the client unpacked the .gz copy
    EXPECT_EQ(compressed->get_header_value("Content-Type"), "text/javascript; charset=utf-8");

    httplib::Result plain = Get("/play/songquiz.js", {{"Accept-Encoding", "identity"}});
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->body, "plain script");
    EXPECT_FALSE(plain->has_header("Content-Encoding"));
    // A file without a compressed copy goes plain to anyone.
    httplib::Result page = Get("/play", {{"Accept-Encoding", "gzip"}});
    ASSERT_TRUE(page);
    EXPECT_EQ(page->body, "<html>page</html>");
}

TEST_F(WebPageRoutesTest, TagsByContentSoAnUnchangedFileCostsA304AndAChangedOneIsSentAgain)
{
    httplib::Result first = Get("/play/songquiz.wasm");
    ASSERT_TRUE(first);
    const std::string tag = first->get_header_value("ETag");
    ASSERT_FALSE(tag.empty());
    EXPECT_EQ(first->get_header_value("Cache-Control"), "no-cache");

    httplib::Result again = Get("/play/songquiz.wasm", {{"If-None-Match", tag}});
    ASSERT_TRUE(again);
    EXPECT_EQ(again->status, 304);
    EXPECT_TRUE(again->body.empty());

    // The same bytes keep the tag, whatever the file's time; new bytes get a new one.
    WriteFile(folder / "songquiz.wasm", "a new build of the program");
    httplib::Result rebuilt = Get("/play/songquiz.wasm", {{"If-None-Match", tag}});
    ASSERT_TRUE(rebuilt);
    EXPECT_EQ(rebuilt->status, 200);
    EXPECT_EQ(rebuilt->body, "a new build of the program");
    EXPECT_NE(rebuilt->get_header_value("ETag"), tag);
}

TEST_F(WebPageRoutesTest, ServesNothingButThePageFilesOfTheFolderItself)
{
    for (const std::string& path : std::vector<std::string> {"/play/notes.txt", "/play/missing.js",
             "/play/sub/songquiz.js", "/play/..%2F" + outside.Path().filename().string() + "%2Fsecret.js",
             "/play/.hidden.js", "/play/songquiz.js.gz"}) {
        httplib::Result reply = Get(path);
        ASSERT_TRUE(reply) << path;
        EXPECT_EQ(reply->status, 404) << path;
        EXPECT_EQ(reply->body.find("outside"), std::string::npos) << path;
    }
}

TEST(WebPageRoutes, ServesTheFolderItIsToldElseAWebBuildBesideThisOneWhenThereIsAPage)
{
    ServerOptions told;
    told.webDir = "/srv/quiz/web";
    EXPECT_EQ(WebPageRoutes::FolderFor(told), "/srv/quiz/web");
    // Untold, a folder is picked only when it holds the page; none, and nothing is served.
    const std::filesystem::path found = WebPageRoutes::FolderFor(ServerOptions {});
    if (!found.empty()) {
        EXPECT_TRUE(std::filesystem::is_regular_file(found / WebPageRoutes::kPageFile)) << found;
    }
}

} // namespace
