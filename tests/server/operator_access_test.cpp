/*
 * Starts real servers on loopback and checks over HTTP who may read the pages of stored data: a
 * caller with the operator's token, one with the cookie a login gives, or one on the operator's
 * own listener. Start turns a set of options into a running server, and WriteToken puts a known
 * token on disk. The token file has to be written before the server is created, since a server
 * that finds none makes a token of its own. The last test relies on that, and searches the
 * captured log for the token it made.
 */
#include "server/operator_access.h"

#include "engine/core/log.h"
#include "server/reference_server.h"
#include "tests/engine/net/test_certificate.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <sys/stat.h>

#include <fstream>

namespace {

// Thirty-two characters, long enough for Create to accept; the nine characters of "guessable" in
// the last test are refused.
constexpr const char* kToken = "0123456789abcdef0123456789abcdef";

// Gives null after recording a failure, because the ASSERT macros cannot return from a function
// that has a value. The callers assert on the pointer before they use it.
std::unique_ptr<ReferenceServer> Start(ServerOptions options)
{
    // Port 0 lets the system pick a free port, so several servers can run side by side; Port()
    // tells which one it was.
    options.port = 0;
    Result<std::unique_ptr<ReferenceServer>> server = ReferenceServer::Create(options);
    if (!server.Ok()) {
        ADD_FAILURE() << server.GetError().message;
        return nullptr;
    }
    // The modules go in before Start, and the || leaves Start untried when they could not be
    // added.
    if (!AddStandardModules(**server).Ok() || !(*server)->Start().Ok()) {
        ADD_FAILURE() << "the server cannot start";
        return nullptr;
    }
    // The pointer sits inside the Result, so it must be moved out explicitly; a unique_ptr cannot
    // be copied.
    return std::move(*server);
}

void WriteToken(const std::filesystem::path& file, const std::string& token)
{
    // The temporary stream closes at the end of the statement, so the file is complete before a
    // server reads it. The newline is not part of the token: requests carry kToken without it and
    // are let in.
    std::ofstream(file) << token << "\n";
}

// Every page that shows stored data.
const std::vector<std::string> kStoredDataRoutes {"/dashboard", "/dashboard?from=2026-01-01&to=2026-01-31",
    "/dashboard/installs.csv", "/dashboard/levels.csv", "/dashboard/errors.csv", "/dashboard/cash.csv"};

// Runs twelve callers against six routes. Three servers are needed: one with a token, one with a
// separate listener for the operator, and one with neither, which must refuse everybody.
TEST(OperatorAccess, StoredDataAnswersOnlyTheOperator)
{
    TempDir folder;
    WriteToken(folder / "token", kToken);
    ServerOptions withToken;
    withToken.adminTokenFile = folder / "token";
    const std::unique_ptr<ReferenceServer> guarded = Start(withToken);
    ServerOptions withListener;
    // As with the public port, 0 asks for a free one; AdminPort() gives it back.
    withListener.adminPort = 0;
    const std::unique_ptr<ReferenceServer> split = Start(withListener);
    const std::unique_ptr<ReferenceServer> bare = Start(ServerOptions {});
    ASSERT_TRUE(guarded && split && bare);

    // The login's cookie, as a browser would get it.
    httplib::Client login("127.0.0.1", guarded->Port());
    // The client does not follow redirects by default, so the 303 itself is seen here and not the
    // page it leads to.
    httplib::Result signedIn = login.Post("/admin/login", std::string("token=") + kToken, "application/x-www-form-urlencoded");
    ASSERT_TRUE(signedIn);
    ASSERT_EQ(signedIn->status, 303);
    const std::string setCookie = signedIn->get_header_value("Set-Cookie");
    // Keeps what stands before the first semicolon: "name=value; HttpOnly" becomes "name=value",
    // the part a browser sends back.
    const std::string cookie = setCookie.substr(0, setCookie.find(';'));
    EXPECT_EQ(setCookie.find(kToken), std::string::npos) << "the cookie is not the token";

    struct Case {
        const char* name;
        int port;
        httplib::Headers headers;
        int status;
    };
    // The wrong token differs from kToken in its last character alone, and the half token is a
    // true prefix of 16 characters, so a comparison that stops early would let one of them in. The
    // login's cookie comes second in its header, behind an unrelated one.
    const std::vector<Case> cases {
        {"no credential", guarded->Port(), {}, 401},
        {"a wrong token", guarded->Port(), {{"Authorization", std::string("Bearer ") + "0123456789abcdef0123456789abcdeX"}}, 401},
        {"the token's first half", guarded->Port(), {{"Authorization", "Bearer 0123456789abcdef"}}, 401},
        {"the token as a cookie", guarded->Port(), {{"Cookie", std::string("songquiz_operator=") + kToken}}, 401},
        {"the token without its scheme", guarded->Port(), {{"Authorization", kToken}}, 401},
        {"the right token", guarded->Port(), {{"Authorization", std::string("Bearer ") + kToken}}, 200},
        {"the scheme in lower case", guarded->Port(), {{"Authorization", std::string("bearer ") + kToken}}, 200},
        {"the login's cookie", guarded->Port(), {{"Cookie", "theme=dark; " + cookie}}, 200},
        {"the public port of a split server", split->Port(), {}, 401},
        {"a token a split server has none of", split->Port(), {{"Authorization", std::string("Bearer ") + kToken}}, 401},
        {"the operator's listener", split->AdminPort(), {}, 200},
        {"a server with neither", bare->Port(), {{"Authorization", "Bearer "}}, 401},
    };
    for (const std::string& route : kStoredDataRoutes) {
        for (const Case& c : cases) {
            SCOPED_TRACE(route + ": " + c.name);
            httplib::Client client("127.0.0.1", c.port);
            httplib::Result reply = client.Get(route, c.headers);
            ASSERT_TRUE(reply);
            EXPECT_EQ(reply->status, c.status);
            // A refusal must be short and hold no table, so a page that was rendered and then
            // merely marked 401 would fail here.
            if (c.status == 401) {
                EXPECT_EQ(reply->body.find("<table"), std::string::npos) << "nothing of the data";
                EXPECT_LT(reply->body.size(), 400u);
            }
        }
    }
    // The operator's listener serves the game's routes as well, so one client works for both.
    httplib::Client adminClient("127.0.0.1", split->AdminPort());
    httplib::Result status = adminClient.Get("/status");
    ASSERT_TRUE(status);
    EXPECT_EQ(status->status, 200);
}

// Two servers share one token file and differ only in TLS, so a difference between their cookies
// comes from the transport.
TEST(OperatorAccess, TheLoginRefusesAWrongTokenAndMarksItsCookie)
{
    TempDir folder;
    TestCertificate certificate;
    ASSERT_TRUE(certificate.Make(folder.Path()));
    WriteToken(folder / "token", kToken);
    ServerOptions plain;
    plain.adminTokenFile = folder / "token";
    ServerOptions tls = plain;
    tls.tlsCertificate = certificate.certificate;
    tls.tlsKey = certificate.key;
    const std::unique_ptr<ReferenceServer> plainServer = Start(plain);
    const std::unique_ptr<ReferenceServer> tlsServer = Start(tls);
    ASSERT_TRUE(plainServer && tlsServer);

    httplib::Client client("127.0.0.1", plainServer->Port());
    httplib::Result form = client.Get("/admin/login");
    ASSERT_TRUE(form);
    EXPECT_EQ(form->status, 200);
    EXPECT_NE(form->body.find("type=\"password\""), std::string::npos);
    // A wrong value, an empty value, and the right value under another field name. The last shows
    // that the token counts only in the field "token".
    for (const std::string& body : {std::string("token=wrong"), std::string("token="), std::string("other=") + kToken}) {
        SCOPED_TRACE(body);
        httplib::Result refused = client.Post("/admin/login", body, "application/x-www-form-urlencoded");
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->status, 401);
        EXPECT_FALSE(refused->has_header("Set-Cookie"));
    }

    httplib::Result plainLogin = client.Post("/admin/login", std::string("token=") + kToken, "application/x-www-form-urlencoded");
    ASSERT_TRUE(plainLogin);
    const std::string plainCookie = plainLogin->get_header_value("Set-Cookie");
    EXPECT_NE(plainCookie.find("; HttpOnly"), std::string::npos);
    EXPECT_NE(plainCookie.find("; SameSite=Strict"), std::string::npos);
    EXPECT_EQ(plainCookie.find("Secure"), std::string::npos) << "a cookie marked Secure never comes back over HTTP";
    EXPECT_EQ(plainLogin->get_header_value("Location"), "/dashboard");

    httplib::SSLClient secure("127.0.0.1", tlsServer->Port());
    // The certificate was made for this test, so checking it against the system's authorities
    // would end the handshake.
    secure.enable_server_certificate_verification(false);
    httplib::Result tlsLogin = secure.Post("/admin/login", std::string("token=") + kToken, "application/x-www-form-urlencoded");
    ASSERT_TRUE(tlsLogin);
    EXPECT_EQ(tlsLogin->status, 303);
    const std::string tlsCookie = tlsLogin->get_header_value("Set-Cookie");
    EXPECT_NE(tlsCookie.find("; Secure"), std::string::npos);
    EXPECT_NE(tlsCookie.find("; HttpOnly"), std::string::npos);
}

TEST(OperatorAccess, MakesAPrivateTokenFileAndNeverLogsTheToken)
{
    TempDir folder;
    const std::filesystem::path file = folder / "operator.token";
    // Capturing starts before the first server does, so the lines written while the token is made
    // are searched as well.
    LogCapture log;
    std::string token;
    {
        ServerOptions options;
        options.adminTokenFile = file;
        // The file does not exist yet, so this start has to create it. The enclosing block ends
        // this server before the second one opens the same file.
        const std::unique_ptr<ReferenceServer> server = Start(options);
        ASSERT_TRUE(server);
        struct stat info {};
        ASSERT_EQ(::stat(file.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600);
        // Extraction with >> stops at white space, which leaves the newline out of the token.
        std::ifstream(file) >> token;
        // This also guards the search of the log below: an empty token would be found at position
        // 0 of any line.
        ASSERT_GE(token.size(), 32u);
        httplib::Client client("127.0.0.1", server->Port());
        httplib::Result page = client.Get("/dashboard", {{"Authorization", "Bearer " + token}});
        ASSERT_TRUE(page);
        EXPECT_EQ(page->status, 200);
        // The token now travels in a form body too, a second way by which it could reach the log.
        ASSERT_TRUE(client.Post("/admin/login", "token=" + token, "application/x-www-form-urlencoded"));
    }
    // A second server keeps the token it finds.
    ServerOptions again;
    again.adminTokenFile = file;
    const std::unique_ptr<ReferenceServer> second = Start(again);
    ASSERT_TRUE(second);
    std::string kept;
    std::ifstream(file) >> kept;
    EXPECT_EQ(kept, token);
    for (const LogCapture::Line& line : log.Lines())
        EXPECT_EQ(line.message.find(token), std::string::npos) << line.message;

    WriteToken(folder / "short", "guessable");
    ServerOptions weak;
    weak.adminTokenFile = folder / "short";
    // A token that is too short is refused by Create already, before there is a server to start.
    Result<std::unique_ptr<ReferenceServer>> refused = ReferenceServer::Create(weak);
    ASSERT_FALSE(refused.Ok());
    EXPECT_NE(refused.GetError().message.find("at least"), std::string::npos);
}

} // namespace
