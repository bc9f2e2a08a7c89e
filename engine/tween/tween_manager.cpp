/*
 * Builds tweens for node and widget properties and drives them step by step. The property methods
 * wrap a getter and a setter in a PropertyTween aimed at the owning node, add it to the shared
 * list and return a reference for further configuration. Step advances live entries and erases
 * dead ones at its end; Kill just marks them, so callbacks can use it while Step walks the list. A
 * tween taken into a sequence no longer counts as live, so Step drops it here while the sequence
 * keeps its own pointer.
 */
#include "engine/tween/tween_manager.h"

#include "engine/scene/graphic.h"
#include "engine/scene/image.h"
#include "engine/scene/node.h"

#include <algorithm>
#include <cassert>
#include <cmath>

namespace {

float LerpFloat(const float& from, const float& to, double t)
{
    // t is not clamped, so overshooting eases go past the end value: 0 to 10 at t = 1.1 gives 11.
    return static_cast<float>(from + (to - from) * t);
}

Vec2 LerpVec2(const Vec2& from, const Vec2& to, double t)
{
    return { LerpFloat(from.x, to.x, t), LerpFloat(from.y, to.y, t) };
}

Color LerpColor(const Color& from, const Color& to, double t)
{
    auto channel = [t](std::uint8_t a, std::uint8_t b) {
        // The subtraction happens in int, so falling channels work too. An overshoot such as 200
        // to 250 at t = 1.2 gives 260, which the clamp holds at 255; a plain cast would wrap it to
        // 4.
        const double value = a + (b - a) * t;
        return static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L));
    };
    return { channel(from.r, to.r), channel(from.g, to.g), channel(from.b, to.b), channel(from.a, to.a) };
}

template <typename T>
std::shared_ptr<PropertyTween<T>> MakeTween(const Node& target, double duration, typename PropertyTween<T>::Getter get,
    typename PropertyTween<T>::Setter set, T to, typename PropertyTween<T>::Lerp lerp)
{
    auto tween = std::make_shared<PropertyTween<T>>(duration, std::move(get), std::move(set), to, lerp);
    // The getter and setter hold plain references, and the target is what guards them:
    // PropertyTween checks TargetAlive before calling either.
    tween->SetTarget(target);
    return tween;
}

} // namespace

Tween& TweenManager::Move(Node& node, Vec2 anchoredPosition, double duration)
{
    return Add(MakeTween<Vec2>(
        node, duration, [&node] { return node.AnchoredPosition(); },
        [&node](const Vec2& value) { node.SetAnchoredPosition(value); }, anchoredPosition, LerpVec2));
}

Tween& TweenManager::MoveX(Node& node, float x, double duration)
{
    return Add(MakeTween<float>(
        node, duration, [&node] { return node.AnchoredPosition().x; },
        [&node](const float& value) {
            // y is read afresh at every step, so a MoveY on the same node can run at the same time
            // without either undoing the other.
            node.SetAnchoredPosition({ value, node.AnchoredPosition().y });
        },
        x, LerpFloat));
}

Tween& TweenManager::MoveY(Node& node, float y, double duration)
{
    return Add(MakeTween<float>(
        node, duration, [&node] { return node.AnchoredPosition().y; },
        [&node](const float& value) {
            node.SetAnchoredPosition({ node.AnchoredPosition().x, value });
        },
        y, LerpFloat));
}

Tween& TweenManager::Size(Node& node, Vec2 sizeDelta, double duration)
{
    return Add(MakeTween<Vec2>(
        node, duration, [&node] { return node.SizeDelta(); }, [&node](const Vec2& value) { node.SetSizeDelta(value); },
        sizeDelta, LerpVec2));
}

Tween& TweenManager::Scale(Node& node, Vec2 scale, double duration)
{
    return Add(MakeTween<Vec2>(
        node, duration, [&node] { return node.Scale(); }, [&node](const Vec2& value) { node.SetScale(value); }, scale,
        LerpVec2));
}

Tween& TweenManager::Rotate(Node& node, float degrees, double duration)
{
    return Add(MakeTween<float>(
        node, duration, [&node] { return node.Rotation(); }, [&node](const float& value) { node.SetRotation(value); },
        degrees, LerpFloat));
}

Tween& TweenManager::Fade(Node& node, float alpha, double duration)
{
    return Add(MakeTween<float>(
        node, duration, [&node] { return node.Alpha(); }, [&node](const float& value) { node.SetAlpha(value); }, alpha,
        LerpFloat));
}

Tween& TweenManager::Fade(Graphic& graphic, float alpha, double duration)
{
    // Owner() supplies the target below, so the widget must be on a node first. Kill and
    // IsTweening then find the tween by that node, not by the widget.
    assert(graphic.Attached() && "tweening a widget that is on no node");
    return Add(MakeTween<float>(
        graphic.Owner(), duration, [&graphic] { return graphic.Opacity(); },
        [&graphic](const float& value) { graphic.SetOpacity(value); }, alpha, LerpFloat));
}

Tween& TweenManager::ColorTo(Graphic& graphic, Color color, double duration)
{
    assert(graphic.Attached() && "tweening a widget that is on no node");
    return Add(MakeTween<Color>(
        graphic.Owner(), duration, [&graphic] { return graphic.GetColor(); },
        [&graphic](const Color& value) { graphic.SetColor(value); }, color, LerpColor));
}

Tween& TweenManager::Fill(Image& image, float amount, double duration)
{
    assert(image.Attached() && "tweening a widget that is on no node");
    return Add(MakeTween<float>(
        image.Owner(), duration, [&image] { return image.FillAmount(); },
        [&image](const float& value) { image.SetFillAmount(value); }, amount, LerpFloat));
}

Tween& TweenManager::Value(float from, float to, double duration, std::function<void(float)> apply)
{
    auto tween = std::make_shared<PropertyTween<float>>(
        duration, [from] { return from; }, [apply = std::move(apply)](const float& value) { apply(value); }, to,
        LerpFloat);
    // Fixes the start value, so the getter goes unused. No target is set here, so no node's end
    // stops this tween unless the caller adds one.
    tween->SetFrom(from);
    return Add(std::move(tween));
}

Sequence& TweenManager::NewSequence()
{
    auto sequence = std::make_shared<Sequence>();
    // Taken before the pointer is moved; the reference stays valid when the list grows, as the
    // sequence itself does not move.
    Sequence& result = *sequence;
    tweens.push_back(std::move(sequence));
    return result;
}

void TweenManager::Step(double gameDelta, double realDelta)
{
    // Tweens made by callbacks during this step are appended and wait for the next one.
    const std::size_t count = tweens.size();
    bool anyEnded = false;
    // Walks by index, since a callback may append a tween and reallocate the vector, which would
    // invalidate iterators. Nothing is erased until the loop is over.
    for (std::size_t i = 0; i < count; ++i) {
        Tween* tween = tweens[i].get();
        // Catches tweens killed since they were last stepped as well as those a sequence has taken
        // over.
        if (!Live(*tween)) {
            anyEnded = true;
            continue;
        }
        if (!tween->TargetAlive()) {
            tween->Kill(KillMode::Stop);
            anyEnded = true;
            continue;
        }
        tween->Advance(tween->UpdateSource() == TimeSource::Real ? realDelta : gameDelta);
        anyEnded = anyEnded || tween->done;
    }
    if (anyEnded)
        std::erase_if(tweens, [](const std::shared_ptr<Tween>& tween) { return !Live(*tween); });
}

int TweenManager::Kill(const Node& target, KillMode mode)
{
    int killed = 0;
    // Fixed before the loop, so tweens made by OnComplete callbacks under KillMode::Complete are
    // not killed as well.
    const std::size_t count = tweens.size();
    for (std::size_t i = 0; i < count; ++i) {
        Tween* tween = tweens[i].get();
        // The alive check keeps a tween whose node is gone from matching a new node by address
        // alone.
        if (!Live(*tween) || tween->TargetAddress() != &target || !tween->TargetAlive())
            continue;
        tween->Kill(mode);
        ++killed;
    }
    return killed;
}

bool TweenManager::IsTweening(const Node& target) const
{
    // Paused and delayed tweens count too; those inside sequences do not.
    return std::any_of(tweens.begin(), tweens.end(), [&target](const std::shared_ptr<Tween>& tween) {
        return Live(*tween) && tween->TargetAddress() == &target && tween->TargetAlive();
    });
}

std::size_t TweenManager::Count() const
{
    // Filtered instead of using the list's size, as ended tweens stay in it until Step erases
    // them.
    return static_cast<std::size_t>(std::count_if(tweens.begin(), tweens.end(),
        [](const std::shared_ptr<Tween>& tween) { return Live(*tween) && tween->TargetAlive(); }));
}
