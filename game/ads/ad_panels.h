#pragma once

#include "engine/core/subscription.h"
#include "engine/scene/node.h"

#include <string>
#include <string_view>
#include <vector>

class MediationSdk;
class TemplateLoader;

/// Draws what the mediation SDK has on screen, on the game's topmost layer: the full-screen
/// ad with its network, product and countdown (the close button once the countdown ends),
/// the banner and the native block at the pixel rectangles they were shown at. Taps go back
/// to the SDK: the close button closes, the ad itself counts as a click. Screen pixels are
/// canvas units here: the layer covers the whole canvas.
class AdPanels {
public:
    static constexpr std::string_view kFullScreen = "AdPanel";
    static constexpr std::string_view kClose = "AdClose";
    static constexpr std::string_view kBanner = "AdBanner";
    static constexpr std::string_view kNative = "AdNative";

    AdPanels(Node& layer, TemplateLoader& templates, MediationSdk& sdk);
    ~AdPanels();
    AdPanels(const AdPanels&) = delete;
    AdPanels& operator=(const AdPanels&) = delete;

    /// The per-frame step: makes the nodes match the SDK.
    void Update();

private:
    /// One drawn ad: its node and what it shows, so a new ad gets a new node.
    struct Drawn {
        NodeRef node;
        std::string identity;
        std::vector<Subscription> taps;
    };

    void UpdateFullScreen();
    void UpdateBanner();
    void UpdateNative();
    /// A fresh node from the template, under the layer; null (logged) when it cannot be made.
    Node* Replace(Drawn& drawn, std::string_view templateName, std::string identity);
    static void Remove(Drawn& drawn);

    Node& layer;
    TemplateLoader& templates;
    MediationSdk& sdk;
    Drawn fullScreen;
    Drawn banner;
    Drawn native;
    int shownSeconds = -1;
};
