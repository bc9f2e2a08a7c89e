/*
 * Starts the standard server on loopback and checks that its privacy page comes over HTTP with the
 * same bytes as PageRoutes::PrivacyPage(), as HTML declared UTF-8 and holding key Chinese phrases.
 */
#include "server/page_routes.h"

#include "server/reference_server.h"
#include "tests/server/standard_server.h"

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
    EXPECT_EQ(body, PageRoutes::PrivacyPage());
    // With its default error handler, dump() throws on a string that is not valid UTF-8.
    EXPECT_NO_THROW((void)nlohmann::json(body).dump()) << "the page is valid UTF-8";
    EXPECT_NE(body.find("<meta charset=\"utf-8\">"), std::string::npos);
    for (const char* says : {"<title>隐私政策</title>", "安装标识", "关卡", "金币", "不收集"})
        EXPECT_NE(body.find(says), std::string::npos) << says;
}

} // namespace
