/*
 * Fetches the privacy page from running servers and compares it with what PageRoutes renders and
 * with the retention the server was given.
 */
#include "server/page_routes.h"

#include "server/reference_server.h"
#include "tests/server/standard_server.h"
#include "server/server_options.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

namespace {

TEST(PageRoutes, TheStandardServerServesThePrivacyPageInChinese)
{
    const std::unique_ptr<ReferenceServer> server = StartStandardServer();
    ASSERT_TRUE(server);

    httplib::Client client("127.0.0.1", server->Port());
    httplib::Result page = client.Get("/privacy.html");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
    const std::string& body = page->body;
    // The standard server's page has to equal the one rendered for 30 days, byte for byte.
    EXPECT_EQ(body, PageRoutes::PrivacyPage(30));
    // The JSON library throws when it serialises a string that is not valid UTF-8, so dump()
    // serves as the check and its result is dropped.
    EXPECT_NO_THROW((void)nlohmann::json(body).dump()) << "the page is valid UTF-8";
    EXPECT_NE(body.find("<meta charset=\"utf-8\">"), std::string::npos);
    for (const char* says : {"<title>隐私政策</title>", "安装标识", "关卡", "金币", "不收集"})
        EXPECT_NE(body.find(says), std::string::npos) << says;
}

TEST(PageRoutes, ThePrivacyPageSaysWhatTheServersKeepAndForHowLong)
{
    ServerOptions options;
    options.port = 0;
    // Seven differs from the 30 of the test above, so a number fixed in the text would not pass.
    options.reportRetentionDays = 7;
    Result<std::unique_ptr<ReferenceServer>> server = ReferenceServer::Create(options);
    ASSERT_TRUE(server.Ok());
    ASSERT_TRUE(AddStandardModules(**server).Ok());
    ASSERT_TRUE((*server)->Start().Ok());
    httplib::Client client("127.0.0.1", (*server)->Port());
    httplib::Result page = client.Get("/privacy.html");
    ASSERT_TRUE(page);
    // The retention the server runs with, the payees sealed, and the address kept with each report.
    for (const char* says : {"保存 7 天", "加密后保存", "网络地址和端口", "姓名、手机号和收款账号", "由安装标识代替"})
        EXPECT_NE(page->body.find(says), std::string::npos) << says;
    // A placeholder still in the page would mean that the number of days was never filled in.
    EXPECT_EQ(page->body.find("{DAYS}"), std::string::npos);
}

} // namespace
