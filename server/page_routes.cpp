/*
 * Serves one fixed HTML page in which the number of days that reports are kept is the only
 * variable part. The number is filled in when the route is registered and the handler holds the
 * finished text, so a later change of the option does not show in the page.
 */
#include "server/page_routes.h"

#include "server/server_options.h"

#include <httplib.h>

namespace {

// Only the {DAYS} marker is replaced, by a plain search and not by fmt, so the braces of the style
// rules stay single. Keep the marker to one place: a second would be served as it stands.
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
<p>这是猜歌游戏的隐私政策。下面逐项说明游戏在你的设备上保存什么、发送给哪台服务器什么，以及每台服务器保存什么、保存多久。</p>

<h2>游戏在你的设备上保存的信息</h2>
<ul>
<li><strong>安装标识</strong>：游戏第一次启动时生成的一串随机编号，由随机数和生成时间组成，不含任何设备或个人信息。服务器凭它认出同一次安装。</li>
<li><strong>关卡</strong>：你玩到了第几关和你选的歌曲分类。</li>
<li><strong>金币</strong>：你拥有的金币、体力和道具。</li>
<li><strong>分组</strong>：远程配置给你分到的 A/B 测试分组。</li>
</ul>
<p>这些信息在卸载游戏或清除游戏数据后即被删除。</p>

<h2>游戏发送的信息</h2>
<ul>
<li><strong>配置服务器</strong>：游戏启动时取回游戏配置，请求中只有应用标识。</li>
<li><strong>游戏服务器</strong>：安装标识（换取你的玩家编号）、玩家编号、关卡进度、歌曲分类和转盘抽奖。</li>
<li><strong>红包服务器</strong>：安装标识，以及打开红包和申请提现的请求；申请提现时还有你填写的姓名、手机号和收款账号。</li>
<li><strong>统计服务器</strong>：只在你同意本政策之后、并且远程配置打开统计时发送：游戏内事件（进入游戏、过关、失败、切到前台或后台、广告的展示和点击以及广告网络报给游戏的收益、红包和转盘等），每条都带应用标识、渠道和你的分组；在手机上带设备标识（Android ID、IMEI、OAID），在电脑上没有任何设备标识，由安装标识代替。第一条事件另带设备型号、操作系统、应用版本和网络状态。游戏自身出错时，发送错误信息、出错时间、应用标识和版本。</li>
</ul>
<p>每一次请求都会让服务器看到你的网络地址，这是网络通信本身决定的。游戏不要求注册账号，不收集通讯录、位置或照片；姓名和手机号只在你申请提现时由你自己填写。</p>

<h2>服务器保存什么、保存多久</h2>
<ul>
<li><strong>游戏服务器</strong>：安装标识和玩家编号的对应、歌曲分类、最远关卡、每周排行的起点，以及每天的转盘次数和现金奖品。一直保存，直到运营者删除。</li>
<li><strong>红包服务器</strong>：每个安装标识一个现金账户：余额、每一笔入账和支出的记录、红包的发放情况、每笔提现的金额和时间。提现时填写的姓名、手机号和收款账号加密后保存，解密用的密钥和数据库分开保管。这些是钱款的凭据，一直保存，直到运营者删除。</li>
<li><strong>统计服务器</strong>：每条事件和错误报告原样保存（内容、请求头、发送方的网络地址和端口、收到的时间），另存从中整理出的统计行（事件名称、安装标识、分组、关卡、广告位和收益；错误信息的前 300 个字）。这些保存 {DAYS} 天，之后每天自动删除。</li>
<li><strong>服务器日志</strong>：每个请求一行（网络地址、请求的路径和结果），不含请求内容；保存多久由运营者的日志设置决定。</li>
</ul>
<p>服务器保存的这些数据只有运营者才能查看：凭运营口令，或者在服务器所在的机器上。</p>

<h2>联系我们</h2>
<p>如对本政策有任何疑问，请联系运营本服务器的管理员。</p>
</body>
</html>
)";

} // namespace

std::string PageRoutes::PrivacyPage(int reportRetentionDays)
{
    std::string page(kPrivacyPage);
    constexpr std::string_view kDays = "{DAYS}";
    // A count of 30 turns "{DAYS} 天" into "30 天". Were the marker missing, find would give npos
    // and replace would throw std::out_of_range.
    return page.replace(page.find(kDays), kDays.size(), std::to_string(reportRetentionDays));
}

Result<void> PageRoutes::Register(httplib::Server& server, ServerContext& context)
{
    // The page is built in the capture, so the handler needs neither the context nor its options
    // once Register has returned.
    server.Get(std::string(kPrivacyPath), [page = PrivacyPage(context.options.reportRetentionDays)](
                                              const httplib::Request&, httplib::Response& response) {
        response.set_content(page, "text/html; charset=utf-8");
    });
    return {};
}
