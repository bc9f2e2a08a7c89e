/*
 * Shows made-up withdrawal lines one after another on a strip built from a template. StartShowTips
 * turns the names into shuffled lines, pushes them on a stack and starts the ShowLoop routine,
 * which pops a line, shows it and waits. The flag isShowPaMaDeng and the routine handle are
 * changed together by start and stop. The strip is held by a weak-style reference, so node access
 * checks that it still exists.
 */
#include "game/redpacket/pao_ma_deng_manager.h"

#include "engine/core/log.h"
#include "engine/core/random.h"
#include "engine/scene/template_loader.h"
#include "engine/scene/text.h"
#include "engine/tween/tween_manager.h"

#include <fmt/format.h>

#include <algorithm>

Result<std::unique_ptr<PaoMaDengManager>> PaoMaDengManager::Create(Services services)
{
    Result<std::unique_ptr<Node>> strip = services.templates.Instantiate(kTemplate);
    if (!strip)
        return strip.GetError();
    Node& built = services.parent.AddChild(std::move(*strip));
    // ShowOneLine dereferences this text widget without a check, so a template lacking it must be
    // refused here.
    if (!built.Find<Text>(kTips))
        return Error {fmt::format("{}: no text '{}'", kTemplate, kTips)};
    return std::make_unique<PaoMaDengManager>(std::move(services), built);
}

PaoMaDengManager::PaoMaDengManager(Services services, Node& strip)
    : services(std::move(services))
    , obj(strip.Ref())
{
    strip.SetActive(false);
    if (Node* tips = TipsNode()) {
        // The resting place and colour are read before any tween has moved them; later slides and
        // fades end at these values.
        tipsOldPos = tips->AnchoredPosition();
        if (const Text* text = tips->GetWidget<Text>())
            tipsOldColor = text->GetColor();
    }
}

PaoMaDengManager::~PaoMaDengManager()
{
    // The loop stops first so that it cannot resume on a destroyed object, and the tweens are
    // killed before their target nodes go.
    loop.Stop();
    if (Node* strip = obj.Get()) {
        services.tweens.Kill(*strip);
        if (Node* tips = TipsNode())
            services.tweens.Kill(*tips);
        strip->Destroy();
    }
}

std::vector<std::string> PaoMaDengManager::MakeLines(std::string_view names, int cashLimit)
{
    std::vector<std::string> lines;
    std::size_t at = 0;
    // For "A,B,C" and a limit of 100 this gives "用户A提现100元成功" and "用户B提现100元成功"; "C" has no comma
    // after it and is added bare below. An empty input yields one empty line.
    for (std::size_t comma = names.find(','); comma != std::string_view::npos; comma = names.find(',', at)) {
        lines.push_back(fmt::format("用户{}提现{}元成功", names.substr(at, comma - at), cashLimit));
        at = comma + 1;
    }
    lines.emplace_back(names.substr(at));
    return lines;
}

void PaoMaDengManager::StartShowTips()
{
    std::vector<std::string> lines = MakeLines(services.names, cashLimit);
    // Each position but the last swaps with one drawn from the whole list.
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        const auto j = static_cast<std::size_t>(services.random.Range(0, static_cast<int>(lines.size())));
        std::swap(lines[i], lines[j]);
    }
    for (std::string& line : lines) {
        // Comparing with the stack keeps waiting lines from doubling on a restart and also merges
        // repeated names. The last line pushed is the first one shown.
        if (std::find(tipsStack.begin(), tipsStack.end(), line) == tipsStack.end())
            tipsStack.push_back(std::move(line));
    }
    loop.Stop();
    isShowPaMaDeng = true;
    if (Node* strip = obj.Get())
        strip->SetActive(true);
    loop = services.routines.Start(ShowLoop());
}

void PaoMaDengManager::StopShowTips()
{
    // The waiting lines stay on the stack, so a later start continues with them and adds those
    // that are missing.
    loop.Stop();
    isShowPaMaDeng = false;
    if (Node* strip = obj.Get())
        strip->SetActive(false);
}

Routine PaoMaDengManager::ShowLoop()
{
    while (isShowPaMaDeng) {
        if (tipsStack.empty()) {
            isShowPaMaDeng = false;
            co_return;
        }
        ShowOneLine();
        co_await Wait(showInterval);
        if (Node* strip = obj.Get())
            strip->SetActive(false);
        // After the last line there is no gap: the loop returns to its top, finds the stack empty
        // and clears the flag with the strip already hidden.
        if (tipsStack.empty())
            continue;
        co_await Wait(services.random.Range(static_cast<float>(kLeastGapSeconds), static_cast<float>(kMostGapSeconds)));
        if (!isShowPaMaDeng)
            co_return;
        if (Node* strip = obj.Get())
            strip->SetActive(true);
    }
}

void PaoMaDengManager::ShowOneLine()
{
    // The line is popped even when the node is gone, so the loop still drains the stack and ends.
    std::string line = std::move(tipsStack.back());
    tipsStack.pop_back();
    Node* tips = TipsNode();
    if (!tips)
        return;
    Text& text = *tips->GetWidget<Text>();
    text.SetText(std::move(line));
    // Tweens left from the line before would pull against the new start position. With the default
    // values the line then moves 50 units to its place and fades from 0.2 opacity in 0.2 seconds.
    services.tweens.Kill(*tips);
    tips->SetAnchoredPosition({tipsOldPos.x, tipsOldPos.y + downDis});
    services.tweens.Move(*tips, tipsOldPos, kSlideSeconds);
    text.SetColor(tipsOldColor.WithAlpha(alphaStart));
    services.tweens.ColorTo(text, tipsOldColor, kSlideSeconds);
}

Node* PaoMaDengManager::TipsNode() const
{
    Node* strip = obj.Get();
    return strip ? strip->Find(kTips) : nullptr;
}

bool PaoMaDengManager::StripVisible() const
{
    const Node* strip = obj.Get();
    return strip && strip->ActiveSelf();
}

std::string PaoMaDengManager::CurrentLine() const
{
    const Node* tips = TipsNode();
    const Text* text = tips ? tips->GetWidget<Text>() : nullptr;
    return text ? text->GetText() : std::string {};
}
