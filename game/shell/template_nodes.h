#pragma once

#include "engine/core/result.h"
#include "engine/scene/node.h"

#include <fmt/format.h>

#include <string>
#include <string_view>
#include <vector>

/// Looks up the nodes and widgets a scene component is wired to in a tree built from a
/// template, and collects what is missing, so a component made from a broken template fails
/// once with one message naming the template and every missing piece.
class TemplateNodes {
public:
    /// templateName is for messages ("Scenes/Home"); so is part, the node of the template that
    /// root is, when it is not the template's own root ("HomePanel").
    TemplateNodes(Node& root, std::string templateName, std::string part = {});

    /// The node at a path from the root; null (and remembered as missing) when absent.
    Node* Need(std::string_view path);
    /// The widget of type T on the node at path; null (remembered) when the node or the
    /// widget is absent. what names the widget kind for the message ("button").
    template <typename T> T* NeedWidget(std::string_view path, std::string_view what)
    {
        Node* node = Need(path);
        if (!node)
            return nullptr;
        T* widget = node->GetWidget<T>();
        if (!widget)
            missing.push_back(fmt::format("no {} on node '{}'", what, path));
        return widget;
    }

    /// Ok when everything asked for was found.
    [[nodiscard]] Result<void> Check() const;
    [[nodiscard]] Node& Root() const { return root; }

private:
    Node& root;
    std::string templateName;
    std::string part;
    std::vector<std::string> missing;
};
