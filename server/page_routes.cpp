/*
 * Serves one fixed HTML page, compiled into the program, from a GET handler that needs neither the
 * server context nor any state of the module.
 */
#include "server/page_routes.h"

#include <httplib.h>

namespace {

// The text starts right after the opening parenthesis so that the doctype is the first thing sent.
// The literal ends at the first closing parenthesis followed by a double quote, so the page must
// not contain that pair.
constexpr std::string_view kPrivacyPage = R"(<!DOCTYPE html>
<html lang="zh-CN">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>隐私政策</title>
<style>
body { font-family: sans-serif; max-width: 40em; margin: 0 auto; padding: 1em 1.2em; line-height: 1.7; color: #222; }
h1 { font-size: 1.5em; }
h2 { font-size: 1.15em; margin-top: 1.6em; }
</style>
</head>
<body>
<h1>隐私政策</h1>
<p>这是猜歌游戏的隐私政策。我们只保存和发送玩游戏所必需的很少一点信息，下面逐项说明。</p>

<h2>游戏保存和发送的信息</h2>
<ul>
<li><strong>安装标识</strong>：游戏第一次启动时生成的一串随机编号，由随机数和生成时间组成，不含任何设备或个人信息。游戏把它发送给游戏服务器，换取你的玩家编号，让服务器认出同一次安装。</li>
<li><strong>关卡</strong>：你玩到了第几关（以及你选的歌曲分类）。游戏把它保存在设备上，并在请求关卡题目和排行榜时发送给游戏服务器。</li>
<li><strong>金币</strong>：你拥有的金币数量，保存在设备上。</li>
<li><strong>游戏统计</strong>：在你同意本政策之后，游戏把过关、失败、进入游戏等游戏内事件和游戏自身的错误记录连同应用版本发送给统计服务器，用来改进关卡和修正错误。在电脑上运行时，其中不含任何设备标识。</li>
</ul>
<p>除此之外，游戏不收集、不保存、也不发送任何其他信息：不要求注册账号，不收集姓名、手机号、通讯录、位置或照片。</p>

<h2>信息保存在哪里、保存多久</h2>
<p>以上信息保存在你的设备上，卸载游戏或清除游戏数据后即被删除。游戏服务器只保存安装标识、对应的玩家编号、关卡进度和歌曲分类，这些记录无法对应到你本人。</p>

<h2>联系我们</h2>
<p>如对本政策有任何疑问，请联系运营本服务器的管理员。</p>
</body>
</html>
)";

} // namespace

std::string_view PageRoutes::PrivacyPage() { return kPrivacyPage; }

Result<void> PageRoutes::Register(httplib::Server& server, ServerContext&)
{
    server.Get(std::string(kPrivacyPath), [](const httplib::Request&, httplib::Response& response) {
        // The handler captures nothing: the page has static storage and stays valid for every
        // request, whatever becomes of the module object.
        response.set_content(kPrivacyPage.data(), kPrivacyPage.size(), "text/html; charset=utf-8");
    });
    return {};
}
