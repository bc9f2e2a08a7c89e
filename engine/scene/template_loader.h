#pragma once

#include "engine/core/result.h"

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

class Node;

/// Builds node trees from template files under the assets folder, by name:
/// "Prefabs/UI/Window/TipsWindow" is the file assets/Prefabs/UI/Window/TipsWindow.json.
/// A template is read and checked on first use and kept, so instantiating it again builds a
/// fresh tree from memory. A bad template builds nothing: the error (also logged) names the
/// file and where in it the fault is, as a JSON path like "children[2].widget.kind", or the
/// byte position of a syntax error.
///
/// Format. The file holds one node object; every key is optional, unknown keys are errors,
/// keys starting with "_" are comments.
///
///   "name":      text (default "Node"); code finds nodes by name
///   "rect":      { "anchor": [x, y]        both anchors at one point (default [0.5, 0.5]),
///                  "anchorMin": [x, y], "anchorMax": [x, y],
///                  "stretch": true          anchors [0, 0] and [1, 1],
///                  "pivot": [x, y]          (default [0.5, 0.5]),
///                  "pos": [x, y]            anchored position (default [0, 0]),
///                  "size": [w, h]           size delta (default [0, 0]) }
///                Fractions of the parent, y down: [0, 0] is the top left. Keys apply in the
///                order listed, so "anchorMin" refines "anchor" or "stretch".
///   "active":    bool (true)
///   "scale":     number or [x, y] (1); "rotation": degrees clockwise (0)
///   "alpha":     opacity of the node and everything under it, 0..1 (1)
///   "interactable": bool (true); "blocksRaycasts": bool (true); "clip": bool (false)
///   "widget":    one widget object, or "widgets": a list of them
///   "children":  list of node objects, drawn in order, later ones on top
///   "template":  name of another template: this node is an instance of it, and the other
///                keys here change its root (a "rect" changes only the fields it gives,
///                widgets and children are added)
///
/// Widgets, by "kind" (required):
///   "image":  "shape": "rectangle" | "roundedRectangle" | "circle" | "ring" | "sector",
///             "color", "radius" (corners), "thickness" (ring band), "startAngle", "sweep"
///             (degrees clockwise from 12 o'clock), "fill" (0..1),
///             "gradient": {"to": colour, "angle": 0 top to bottom, 90 left to right},
///             "shadow": {"color", "offset": [x, y], "spread", "blur" (soft edge width)},
///             "image": a file under the assets folder drawn instead of the shape (must exist),
///             "raycast": bool (true)
///   "text":   "text", "size" (40), "color", "bold", "align": "left" | "center" | "right",
///             "valign": "top" | "middle" | "bottom", "wrap" (true), "lineSpacing" (1.15),
///             "rich" (true: size, colour and bold tags), "shadow": {"color", "offset"},
///             "outline": {"color", "distance"}, "raycast" (false)
///   "button": "interactable", "pressedScale" (0.94), "pressedTint" (0.85)
///   "toggle": "isOn", "checkmark": path from this node to the node shown while on,
///             "interactable"
///   "slider": "min" (0), "max" (1), "value", "fill": path from this node to the fill node,
///             "interactable"
/// Colours are "#RRGGBB" or "#RRGGBBAA"; default white.
class TemplateLoader {
public:
    explicit TemplateLoader(std::filesystem::path assetsDir);
    ~TemplateLoader();
    TemplateLoader(const TemplateLoader&) = delete;
    TemplateLoader& operator=(const TemplateLoader&) = delete;

    /// A new tree built from the named template (".json" may be given or left off).
    Result<std::unique_ptr<Node>> Instantiate(std::string_view name);
    /// Forgets the templates read so far, so edited files are read again.
    void ClearCache();
    [[nodiscard]] const std::filesystem::path& AssetsDir() const { return assetsDir; }

private:
    struct Cache;
    friend class TemplateBuilder;

    std::filesystem::path assetsDir;
    std::unique_ptr<Cache> cache;
};
