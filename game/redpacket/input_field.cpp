/*
 * Holds the text of a form's input box and mirrors it into the scene nodes. SetText and typed
 * input both go through Type, which filters and limits by whole UTF-8 characters, and changes of
 * text or focus end in Refresh. A tap does not set the focus itself: it emits a signal, and the
 * listener decides and calls SetFocus.
 */
#include "game/redpacket/input_field.h"

#include "engine/scene/button.h"
#include "engine/scene/image.h"
#include "engine/scene/text.h"

namespace {

bool IsContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

std::size_t CountCharacters(std::string_view text)
{
    std::size_t count = 0;
    for (char c : text)
        count += IsContinuation(c) ? 0 : 1;
    return count;
}

}

InputField::InputField(Node& node, std::size_t maxCharacters)
    : node(node.Ref())
    , maxCharacters(maxCharacters)
{
    if (Button* button = node.GetWidget<Button>())
        click = button->OnClick([this] { focusWanted.Emit(); });
    Refresh();
}

void InputField::SetText(std::string_view value)
{
    // Going through Type applies the same limit and control-character filter as typing does.
    text.clear();
    Type(value);
}

void InputField::SetPlaceholder(std::string_view hint)
{
    if (Node* box = node.Get()) {
        if (Text* placeholder = box->Find<Text>("Placeholder"))
            placeholder->SetText(std::string(hint));
    }
}

void InputField::SetFocus(bool value)
{
    focused = value;
    Refresh();
}

void InputField::Type(std::string_view typed)
{
    std::size_t count = CountCharacters(text);
    // Steps over whole characters. With a limit of 3 and "ab" in the box, typing "\n红c" skips the
    // newline uncounted, appends the three bytes of "红" as the third character and stops at "c".
    for (std::size_t at = 0; at < typed.size();) {
        std::size_t end = at + 1;
        while (end < typed.size() && IsContinuation(typed[end]))
            ++end;
        const bool control = static_cast<unsigned char>(typed[at]) < 0x20;
        if (!control) {
            if (count >= maxCharacters)
                break;
            text.append(typed.substr(at, end - at));
            ++count;
        }
        at = end;
    }
    Refresh();
}

void InputField::Erase()
{
    // Drops the continuation bytes first and then the lead byte, so a multi-byte character goes as
    // one. An empty text stays empty.
    while (!text.empty() && IsContinuation(text.back()))
        text.pop_back();
    if (!text.empty())
        text.pop_back();
    Refresh();
}

void InputField::Refresh()
{
    // The node can be gone while this object lives on; the text is still kept then.
    Node* box = node.Get();
    if (!box)
        return;
    if (Text* shown = box->Find<Text>("Text"))
        shown->SetText(text);
    if (Node* placeholder = box->Find("Placeholder"))
        placeholder->SetActive(text.empty());
    if (Node* caret = box->Find("Caret"))
        caret->SetActive(focused && text.empty());
    // The focused box lights up, so the player sees where typing goes.
    if (Image* background = box->GetWidget<Image>())
        background->SetColor(focused ? Color {255, 255, 255, 255} : Color {255, 248, 238, 255});
}
