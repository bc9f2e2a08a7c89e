#pragma once

#include "engine/scene/draw_list.h"
#include "engine/scene/geometry.h"
#include "engine/scene/node.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>

/// The UI tree of the running game on the reference canvas: a root node covering the whole
/// canvas, the frame's draw list built from its active nodes, and the pointer hit test.
///
/// Each frame: the game changes nodes, EndFrame() deletes the nodes destroyed meanwhile, and
/// the renderer asks for BuildDrawList() when Version() moved since it last drew.
class Scene {
public:
    /// assetsDir resolves the relative image paths of the nodes.
    explicit Scene(std::filesystem::path assetsDir = {});

    [[nodiscard]] Node& Root() { return *root; }
    [[nodiscard]] const Node& Root() const { return *root; }
    /// A node by path from the root: "MainScene/startFillGame".
    [[nodiscard]] Node* Find(std::string_view path) const { return root->Find(path); }
    [[nodiscard]] const std::filesystem::path& AssetsDir() const { return assetsDir; }

    /// Changes whenever something that draws may have changed.
    [[nodiscard]] std::uint64_t Version() const { return root->TreeVersion(); }
    /// What the tree draws now, back to front; rebuilt only when the version moved.
    const DrawList& BuildDrawList();

    /// The topmost node under a canvas point that catches the pointer: active, in a group
    /// that blocks raycasts, inside every clipping ancestor, with a widget that is a raycast
    /// target. Later children are above earlier ones and above their parent.
    [[nodiscard]] Node* HitTest(Vec2 canvasPoint) const;

    /// Deletes the nodes destroyed during the frame (the frame loop's late step).
    void EndFrame() { root->SweepDestroyed(); }

private:
    std::filesystem::path assetsDir;
    std::unique_ptr<Node> root;
    DrawList drawList;
    std::uint64_t builtVersion = 0;
    bool built = false;
};
