#pragma once

#include "engine/core/result.h"
#include "engine/core/routine.h"
#include "engine/core/singleton.h"
#include "engine/scene/draw_list.h"
#include "engine/scene/geometry.h"
#include "engine/scene/node.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

class Random;
class TemplateLoader;
class TweenManager;

/// The one-line ticker of the home panel announcing withdrawals of other players, made up
/// locally from the names of a text resource: "用户" + name + "提现" + amount + "元成功", one
/// line at a time, each sliding and fading in, staying a while, then a short random gap. The
/// lines wait on a stack; when it runs out the ticker stops by itself. One loop runs at most:
/// starting again or stopping cancels the running one.
class PaoMaDengManager : public SingletonComponent<PaoMaDengManager> {
public:
    struct Services {
        TemplateLoader& templates;
        Node& parent; // the strip is built as its last child
        TweenManager& tweens;
        RoutineScheduler& routines;
        Random& random;
        std::string names; // the names resource, comma-separated
    };

    static constexpr std::string_view kTemplate = "Prefabs/UI/PaoMaDeng";
    static constexpr std::string_view kTips = "tips"; // the line, by path from the strip
    static constexpr double kSlideSeconds = 0.2;
    static constexpr double kLeastGapSeconds = 0.5;
    static constexpr double kMostGapSeconds = 2.2;

    /// Builds the strip from its template, hidden; fails when the template does.
    static Result<std::unique_ptr<PaoMaDengManager>> Create(Services services);
    PaoMaDengManager(Services services, Node& strip);
    ~PaoMaDengManager();
    PaoMaDengManager(const PaoMaDengManager&) = delete;
    PaoMaDengManager& operator=(const PaoMaDengManager&) = delete;

    /// Fills the stack with every line not already waiting, in a new random order, and
    /// (re)starts the showing loop, whose first line shows at once.
    void StartShowTips();
    /// Hides the strip and ends the loop at once.
    void StopShowTips();

    /// The lines one resource text makes: every name decorated but the last piece, which is
    /// kept bare (a resource ending in a comma makes that piece empty).
    [[nodiscard]] static std::vector<std::string> MakeLines(std::string_view names, int cashLimit);

    [[nodiscard]] bool IsShowing() const { return isShowPaMaDeng; }
    [[nodiscard]] bool StripVisible() const;
    [[nodiscard]] std::string CurrentLine() const;
    [[nodiscard]] const std::vector<std::string>& Waiting() const { return tipsStack; }
    [[nodiscard]] Node* Strip() const { return obj.Get(); }

    int cashLimit = 100; // the amount written into every line
    double showInterval = 4; // seconds each line stays
    float downDis = 50; // how far below its place a line starts
    float alphaStart = 0.2F; // the opacity a line starts from

private:
    Routine ShowLoop();
    void ShowOneLine();
    [[nodiscard]] Node* TipsNode() const;

    Services services;
    NodeRef obj;
    std::vector<std::string> tipsStack; // the back is the top
    Vec2 tipsOldPos;
    Color tipsOldColor;
    bool isShowPaMaDeng = false;
    RoutineHandle loop;
};
