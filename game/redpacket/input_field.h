#pragma once

#include "engine/scene/node.h"
#include "engine/scene/signal.h"

#include <cstddef>
#include <string>
#include <string_view>

/// A one-line text box of a form: a node with a button (a tap gives it the focus), its text
/// in the child "Text", the hint in "Placeholder" shown while it is empty, and a caret in
/// "Caret" while it has the focus. Typed text reaches the focused box through Type/Erase.
class InputField {
public:
    /// node must carry a Button; maxCharacters bounds what can be typed (UTF-8 characters).
    InputField(Node& node, std::size_t maxCharacters);

    [[nodiscard]] const std::string& GetText() const { return text; }
    void SetText(std::string_view value);
    void SetPlaceholder(std::string_view hint);

    void SetFocus(bool focused);
    [[nodiscard]] bool Focused() const { return focused; }
    /// Appends typed text, up to the box's length.
    void Type(std::string_view typed);
    /// Removes the last character.
    void Erase();

    /// Called when a tap asks for the focus.
    Subscription OnFocusWanted(std::function<void()> listener) { return focusWanted.Connect(std::move(listener)); }

private:
    void Refresh();

    NodeRef node;
    std::size_t maxCharacters;
    std::string text;
    bool focused = false;
    Signal<> focusWanted;
    Subscription click;
};
