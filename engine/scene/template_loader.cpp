/*
 * Turns a JSON template into a tree of nodes, or into one error text that says where the fault is.
 * Instantiate starts a fresh builder, whose BuildFile fetches the parsed document from the
 * loader's cache and walks it recursively; an included template goes back through BuildFile, and
 * its root becomes the node being filled. JSON objects are read through a reader that tracks the
 * keys asked for, so all reads must come before its final check for unknown keys. Faults travel as
 * exceptions: BuildFile puts the file name before the path, and Instantiate logs the text and
 * returns it as an error.
 */
#include "engine/scene/template_loader.h"

#include "engine/core/json_reading.h"
#include "engine/core/log.h"
#include "engine/core/text.h"
#include "engine/scene/button.h"
#include "engine/scene/image.h"
#include "engine/scene/node.h"
#include "engine/scene/rich_text.h"
#include "engine/scene/slider.h"
#include "engine/scene/text.h"
#include "engine/scene/toggle.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <functional>
#include <initializer_list>
#include <limits>
#include <unordered_map>
#include <utility>
#include <vector>

using Json = nlohmann::json;

struct TemplateLoader::Cache {
    // Builders hold references into these documents while they walk them. An unordered_map keeps
    // references to its elements valid when others are inserted, so an include may add its
    // document in the middle of a walk.
    std::unordered_map<std::string, Json> documents; // by template name, without ".json"
};

namespace {

/// A fault at a place inside the template being built.
struct SchemaError {
    // Counted from the root of the file being built, such as "children[2].rect.pos"; the file name
    // is added later by BuildFile.
    std::string path;
    std::string message;
};

/// A fault already described with its file, on its way out of nested templates.
struct FileError {
    std::string message;
};

// Callers rely on this not returning: they use the checked value right after the call, with no
// else branch.
[[noreturn]] void Fail(std::string path, std::string message)
{
    throw SchemaError { std::move(path), std::move(message) };
}

std::string Member(const std::string& path, std::string_view key)
{
    // The root object has an empty path, so its key stands alone: "rect" at the top, then
    // "rect.pos" one level down.
    return path.empty() ? std::string(key) : fmt::format("{}.{}", path, key);
}

std::string Element(const std::string& path, std::size_t index)
{
    return fmt::format("{}[{}]", path, index);
}

/// A path relative to the assets folder that stays inside it.
bool IsSafeRelativePath(std::string_view text)
{
    const std::filesystem::path path(text);
    // On Windows "C:file" has a root name without being absolute, hence the separate test. An
    // empty text would name the folder itself.
    if (text.empty() || path.is_absolute() || path.has_root_name())
        return false;
    // Whole path components are compared, so "a/../b" is refused while "a..b" passes. The test
    // works on the text alone and does not look at the disk.
    return std::none_of(path.begin(), path.end(), [](const std::filesystem::path& part) { return part == ".."; });
}

/// Reads the members of one JSON object, remembering which keys were asked for so the keys
/// nobody asked for can be reported.
class ObjectReader {
public:
    ObjectReader(const Json& value, std::string path)
        : value(value)
        , path(std::move(path))
    {
        // The parameter has been moved from by now and hides the member of the same name, so the
        // path is read through this.
        if (!value.is_object())
            Fail(this->path.empty() ? "top level" : this->path, "expected an object");
    }

    [[nodiscard]] const std::string& Path() const { return path; }
    [[nodiscard]] std::string PathOf(std::string_view key) const { return Member(path, key); }

    const Json* Get(std::string_view key)
    {
        // Noted before the lookup, whether or not the key is there: Finish walks the keys in the
        // file, so an absent one recorded here does no harm, and neither does a key asked for
        // twice.
        used.emplace_back(key);
        const auto found = value.find(std::string(key));
        // Points into the parsed document, so it is good for as long as that document stays in the
        // cache.
        return found == value.end() ? nullptr : &*found;
    }

    // An absent key gives nullopt, which lets the caller keep its default. A key that is present
    // with the wrong kind of value throws, and so does an explicit null; the other typed readers
    // below work the same way.
    std::optional<float> Number(std::string_view key)
    {
        const Json* item = Get(key);
        if (!item)
            return std::nullopt;
        return FloatOf(*item, PathOf(key));
    }

    std::optional<bool> Bool(std::string_view key)
    {
        const Json* item = Get(key);
        if (!item)
            return std::nullopt;
        if (!item->is_boolean())
            Fail(PathOf(key), "expected true or false");
        return item->get<bool>();
    }

    std::optional<std::string> String(std::string_view key)
    {
        const Json* item = Get(key);
        if (!item)
            return std::nullopt;
        if (!item->is_string())
            Fail(PathOf(key), "expected a text");
        return item->get<std::string>();
    }

    std::optional<Vec2> Pair(std::string_view key)
    {
        const Json* item = Get(key);
        if (!item)
            return std::nullopt;
        // Size and kinds are checked before the elements are used, so [1], [1, 2, 3] and [1, "2"]
        // all end in the same message.
        if (!item->is_array() || item->size() != 2 || !(*item)[0].is_number() || !(*item)[1].is_number())
            Fail(PathOf(key), "expected [x, y]");
        return Vec2 { FloatOf((*item)[0], PathOf(key)), FloatOf((*item)[1], PathOf(key)) };
    }

    /// A number that a float holds; a larger one would turn into nonsense (or infinity) on the way.
    static float FloatOf(const Json& item, const std::string& path)
    {
        if (!item.is_number())
            Fail(path, "expected a number");
        const double value = item.get<double>();
        // The comparison is negated so that a NaN would fail too. The largest float is about
        // 3.4e38: 1e38 passes and 1e39 is refused.
        if (!(std::abs(value) <= std::numeric_limits<float>::max()))
            Fail(path, fmt::format("{} is beyond the range of a number here", item.dump()));
        return static_cast<float>(value);
    }

    std::optional<Color> ColorValue(std::string_view key)
    {
        const auto text = String(key);
        if (!text)
            return std::nullopt;
        const auto color = ParseHexColor(*text);
        if (!color)
            Fail(PathOf(key), fmt::format("'{}' is not a colour \"#RRGGBB\" or \"#RRGGBBAA\"", *text));
        return color;
    }

    // Maps a text to an enum value by exact, case-sensitive match; the list is short, so it is
    // searched in order. On a miss the allowed names are joined into the message, as in: 'star' is
    // not one of "circle", "ring".
    template <typename E>
    std::optional<E> Choice(std::string_view key, std::initializer_list<std::pair<std::string_view, E>> choices)
    {
        const auto text = String(key);
        if (!text)
            return std::nullopt;
        for (const auto& [name, choice] : choices) {
            if (name == *text)
                return choice;
        }
        std::string names;
        for (const auto& choice : choices)
            names += fmt::format("{}\"{}\"", names.empty() ? "" : ", ", choice.first);
        Fail(PathOf(key), fmt::format("'{}' is not one of {}", *text, names));
    }

    /// Fails on the first key that was never asked for; "_" keys are comments.
    void Finish() const
    {
        // Call this after the last read, or valid keys not yet asked for are reported as unknown.
        // The JSON library keeps object keys sorted, so of several unknown keys the first in that
        // order is named, not the first in the file.
        for (const auto& [key, item] : value.items()) {
            if (!key.empty() && key.front() == '_')
                continue;
            if (std::find(used.begin(), used.end(), key) == used.end())
                Fail(PathOf(key), "unknown key");
        }
    }

private:
    // A reference, not a copy: the reader must not outlive the JSON value it was made from.
    const Json& value;
    std::string path;
    std::vector<std::string> used;
};

/// A reference to another node that a widget can only resolve once the children exist.
struct PendingReference {
    std::string path; // in the template, for errors
    std::string nodePath; // from the widget's node
    // Holds a reference to the widget that asked, so it must run while that widget is alive and at
    // the same address; ApplyNode calls it before it returns.
    std::function<void(Node&)> resolve;
};

} // namespace

/// Builds one tree from a template and the templates it includes.
class TemplateBuilder {
public:
    explicit TemplateBuilder(TemplateLoader& loader)
        : loader(loader)
    {
    }

    std::unique_ptr<Node> BuildFile(const std::string& name);

private:
    const Json& Document(const std::string& name);
    std::unique_ptr<Node> BuildNode(const Json& value, const std::string& path);
    void ApplyNode(ObjectReader& reader, Node& node);
    void ApplyRect(const Json& value, const std::string& path, Node& node);
    void AddWidget(const Json& value, const std::string& path, Node& node, std::vector<PendingReference>& pending);
    void ReadImage(ObjectReader& reader, Image& image);
    void ReadText(ObjectReader& reader, Text& text);
    [[nodiscard]] std::string CheckedImageFile(const std::string& file, const std::string& path) const;

    TemplateLoader& loader;
    std::vector<std::string> building; // the file being built and those including it, innermost last
};

namespace {

std::string FileName(const std::string& name)
{
    return name + ".json";
}

} // namespace

// Returns the parsed template, reading the file the first time its name is asked for. The map
// belongs to the loader, so documents outlive this builder and serve later calls.
const Json& TemplateBuilder::Document(const std::string& name)
{
    auto& documents = loader.cache->documents;
    if (const auto found = documents.find(name); found != documents.end())
        return found->second;
    const std::filesystem::path file = loader.assetsDir / FileName(name);
    const std::optional<std::string> contents = Strings::ReadWholeFile(file);
    if (!contents)
        throw FileError { fmt::format("{}: template file not found ({})", FileName(name), file.string()) };
    Result<Json> parsed = JsonReading::Parse(*contents, "");
    if (!parsed)
        throw FileError { fmt::format("{}: invalid JSON at {}", FileName(name), parsed.GetError().message) };
    // Reached only after a successful parse: a missing or broken file leaves no entry and is tried
    // again on the next request.
    return documents.emplace(name, std::move(*parsed)).first->second;
}

// Builds one file and turns faults found inside it into a FileError. The innermost call does this
// because it knows which file the path belongs to.
std::unique_ptr<Node> TemplateBuilder::BuildFile(const std::string& name)
{
    // Without this check two templates that include each other would recurse without end. If a
    // includes b and b includes a, the message reads "a.json: includes itself (a -> b -> a)".
    if (std::find(building.begin(), building.end(), name) != building.end()) {
        std::string chain;
        for (const std::string& outer : building)
            chain += outer + " -> ";
        throw FileError { fmt::format("{}: includes itself ({}{})", FileName(name), chain, name) };
    }
    const Json& document = Document(name);
    // Pushed after Document, which may throw, so a file that cannot be read leaves nothing to pop.
    // From here on the normal return and the handlers below each remove the entry; a leftover name
    // would make a later include of the same file look like a cycle.
    building.push_back(name);
    try {
        auto node = BuildNode(document, "");
        building.pop_back();
        return node;
    } catch (const SchemaError& error) {
        building.pop_back();
        throw FileError { fmt::format("{}: {}: {}", FileName(name), error.path, error.message) };
    } catch (const FileError&) {
        building.pop_back();
        throw;
    } catch (const Json::exception& error) {
        // The checks above let no value of the wrong kind through; this is the last guard.
        building.pop_back();
        throw FileError { fmt::format("{}: {}", FileName(name), JsonReading::Describe(error)) };
    }
}

// Makes the node for one JSON object, either empty or as the root of an included template, and
// then applies the object's other keys to it. Recursion runs through ApplyNode, which calls this
// for the children.
std::unique_ptr<Node> TemplateBuilder::BuildNode(const Json& value, const std::string& path)
{
    ObjectReader reader(value, path);
    std::unique_ptr<Node> node;
    if (const auto included = reader.String("template")) {
        if (!IsSafeRelativePath(*included))
            Fail(reader.PathOf("template"),
                fmt::format("'{}' is not a template name under the assets folder", *included));
        std::string includedName = *included;
        // Dropping the suffix gives both spellings one name, so they share a cache entry and are
        // seen as the same file by the include check.
        if (includedName.ends_with(".json"))
            includedName.resize(includedName.size() - 5);
        try {
            node = BuildFile(includedName);
        } catch (const FileError& error) {
            // The inner description becomes the message of a fault in this file, so nested errors
            // read from the outside in: "A.json: children[0].template: B.json: rect.pos: expected
            // [x, y]".
            Fail(reader.PathOf("template"), error.message);
        }
    } else {
        node = std::make_unique<Node>();
    }
    ApplyNode(reader, *node);
    reader.Finish();
    return node;
}

// Sets what the keys give and leaves the rest alone, so an instance of a template keeps the values
// of its root that are not overridden. The order matters at the end: widgets, then children, then
// the references from widgets to children.
void TemplateBuilder::ApplyNode(ObjectReader& reader, Node& node)
{
    if (const auto name = reader.String("name"))
        node.SetName(*name);
    if (const Json* rect = reader.Get("rect"))
        ApplyRect(*rect, reader.PathOf("rect"), node);
    if (const auto active = reader.Bool("active"))
        node.SetActive(*active);
    if (const Json* scale = reader.Get("scale")) {
        // A plain number scales both axes alike. Anything else goes to Pair, which accepts [x, y]
        // and reports other kinds.
        if (scale->is_number())
            node.SetScale(ObjectReader::FloatOf(*scale, reader.PathOf("scale")));
        else if (const auto pair = reader.Pair("scale"))
            node.SetScale(*pair);
    }
    if (const auto rotation = reader.Number("rotation"))
        node.SetRotation(*rotation);
    if (const auto alpha = reader.Number("alpha"))
        node.SetAlpha(*alpha);
    if (const auto interactable = reader.Bool("interactable"))
        node.SetInteractable(*interactable);
    if (const auto blocks = reader.Bool("blocksRaycasts"))
        node.SetBlocksRaycasts(*blocks);
    if (const auto clip = reader.Bool("clip"))
        node.SetClipsChildren(*clip);

    std::vector<PendingReference> pending;
    // Both "widget" and "widgets" may be given; the single one is added first, then the list in
    // its order.
    if (const Json* widget = reader.Get("widget"))
        AddWidget(*widget, reader.PathOf("widget"), node, pending);
    if (const Json* widgets = reader.Get("widgets")) {
        if (!widgets->is_array())
            Fail(reader.PathOf("widgets"), "expected a list of widgets");
        for (std::size_t i = 0; i < widgets->size(); ++i)
            AddWidget((*widgets)[i], Element(reader.PathOf("widgets"), i), node, pending);
    }
    if (const Json* children = reader.Get("children")) {
        if (!children->is_array())
            Fail(reader.PathOf("children"), "expected a list of nodes");
        // Children go after those an included template already brought, as the node being filled
        // is that template's root.
        for (std::size_t i = 0; i < children->size(); ++i)
            node.AddChild(BuildNode((*children)[i], Element(reader.PathOf("children"), i)));
    }
    // The widgets were added before the children existed, so their paths are looked up only now.
    // Nodes from an included template are in the tree as well and can be named here.
    for (PendingReference& reference : pending) {
        Node* target = node.Find(reference.nodePath);
        // An empty path is refused whatever Find returns for it; a wrong path fails the whole
        // template rather than leaving the widget without its node.
        if (!target || reference.nodePath.empty())
            Fail(reference.path, fmt::format("no node '{}' under '{}'", reference.nodePath, node.Name()));
        reference.resolve(*target);
    }
}

void TemplateBuilder::ApplyRect(const Json& value, const std::string& path, Node& node)
{
    ObjectReader reader(value, path);
    // Starts from the layout the node has, so an instance that gives only "pos" keeps the size and
    // anchors of the included root. Changes gather in this copy and are set once at the end.
    RectLayout layout = node.Layout();
    if (const auto anchor = reader.Pair("anchor"))
        layout.anchorMin = layout.anchorMax = *anchor;
    // Read after "anchor" and before the single corners, so later keys refine it: "stretch": true
    // with "anchorMax": [1, 0.5] covers the upper half of the parent. A false value changes
    // nothing.
    if (const auto stretch = reader.Bool("stretch"); stretch && *stretch) {
        layout.anchorMin = { 0, 0 };
        layout.anchorMax = { 1, 1 };
    }
    if (const auto anchorMin = reader.Pair("anchorMin"))
        layout.anchorMin = *anchorMin;
    if (const auto anchorMax = reader.Pair("anchorMax"))
        layout.anchorMax = *anchorMax;
    if (const auto pivot = reader.Pair("pivot"))
        layout.pivot = *pivot;
    if (const auto pos = reader.Pair("pos"))
        layout.anchoredPosition = *pos;
    if (const auto size = reader.Pair("size"))
        layout.sizeDelta = *size;
    reader.Finish();
    node.SetLayout(layout);
}

// Checks at build time that the picture exists, so a wrong name is reported with its place in the
// template. The path is returned unchanged, still relative to the assets folder.
std::string TemplateBuilder::CheckedImageFile(const std::string& file, const std::string& path) const
{
    if (!IsSafeRelativePath(file))
        Fail(path, fmt::format("image file '{}' is not a path under the assets folder", file));
    std::error_code error;
    // The overload with an error code does not throw: a filesystem exception would match none of
    // the handlers in BuildFile or Instantiate. A file system error thus counts as not found.
    if (!std::filesystem::is_regular_file(loader.assetsDir / file, error))
        Fail(path, fmt::format("image file '{}' not found", file));
    return file;
}

// Calls a setter only for keys that are present, so the widget's own defaults stand for the
// others.
void TemplateBuilder::ReadImage(ObjectReader& reader, Image& image)
{
    if (const auto shape = reader.Choice<ShapeKind>("shape",
            { { "rectangle", ShapeKind::Rectangle }, { "roundedRectangle", ShapeKind::RoundedRectangle },
                { "circle", ShapeKind::Circle }, { "ring", ShapeKind::Ring }, { "sector", ShapeKind::Sector } }))
        image.SetShape(*shape);
    if (const auto color = reader.ColorValue("color"))
        image.SetColor(*color);
    if (const auto radius = reader.Number("radius"))
        image.SetCornerRadius(*radius);
    if (const auto thickness = reader.Number("thickness"))
        image.SetThickness(*thickness);
    if (const auto start = reader.Number("startAngle"))
        image.SetStartAngle(*start);
    if (const auto sweep = reader.Number("sweep"))
        image.SetSweepAngle(*sweep);
    if (const auto fill = reader.Number("fill"))
        image.SetFillAmount(*fill);
    if (const Json* gradientValue = reader.Get("gradient")) {
        // The nested object gets its own reader, with a longer path for errors and its own Finish;
        // the outer reader knows just the key "gradient" and would not notice a misspelt key
        // inside.
        ObjectReader gradientReader(*gradientValue, reader.PathOf("gradient"));
        Gradient gradient;
        // Being present is what turns the effect on: an empty object {} enables it with the
        // default end colour and angle, which value_or takes from the fresh struct.
        gradient.enabled = true;
        gradient.end = gradientReader.ColorValue("to").value_or(gradient.end);
        gradient.angle = gradientReader.Number("angle").value_or(gradient.angle);
        gradientReader.Finish();
        image.SetGradient(gradient);
    }
    if (const Json* shadowValue = reader.Get("shadow")) {
        ObjectReader shadowReader(*shadowValue, reader.PathOf("shadow"));
        DropShadow shadow;
        shadow.enabled = true;
        shadow.color = shadowReader.ColorValue("color").value_or(shadow.color);
        shadow.offset = shadowReader.Pair("offset").value_or(shadow.offset);
        shadow.spread = shadowReader.Number("spread").value_or(shadow.spread);
        shadow.blur = shadowReader.Number("blur").value_or(shadow.blur);
        shadowReader.Finish();
        image.SetShadow(shadow);
    }
    if (const auto file = reader.String("image"))
        image.SetImagePath(CheckedImageFile(*file, reader.PathOf("image")));
    if (const auto raycast = reader.Bool("raycast"))
        image.SetRaycastTarget(*raycast);
}

// Works as ReadImage does, with the keys of a text; the effects below are likewise enabled by the
// presence of their object.
void TemplateBuilder::ReadText(ObjectReader& reader, Text& text)
{
    if (const auto rich = reader.Bool("rich"))
        text.SetRichText(*rich);
    if (const auto content = reader.String("text"))
        text.SetText(*content);
    if (const auto size = reader.Number("size"))
        text.SetFontSize(*size);
    if (const auto color = reader.ColorValue("color"))
        text.SetColor(*color);
    if (const auto bold = reader.Bool("bold"))
        text.SetBold(*bold);
    if (const auto align = reader.Choice<TextAlign>(
            "align", { { "left", TextAlign::Left }, { "center", TextAlign::Center }, { "right", TextAlign::Right } }))
        text.SetAlign(*align);
    if (const auto valign = reader.Choice<VerticalAlign>("valign",
            { { "top", VerticalAlign::Top }, { "middle", VerticalAlign::Middle },
                { "bottom", VerticalAlign::Bottom } }))
        text.SetVerticalAlign(*valign);
    if (const auto wrap = reader.Bool("wrap"))
        text.SetWrap(*wrap);
    if (const auto spacing = reader.Number("lineSpacing"))
        text.SetLineSpacing(*spacing);
    if (const Json* shadowValue = reader.Get("shadow")) {
        ObjectReader shadowReader(*shadowValue, reader.PathOf("shadow"));
        TextEffect shadow;
        shadow.enabled = true;
        shadow.color = shadowReader.ColorValue("color").value_or(shadow.color);
        shadow.offset = shadowReader.Pair("offset").value_or(shadow.offset);
        shadowReader.Finish();
        text.SetShadow(shadow);
    }
    if (const Json* outlineValue = reader.Get("outline")) {
        ObjectReader outlineReader(*outlineValue, reader.PathOf("outline"));
        TextEffect outline;
        outline.enabled = true;
        outline.color = outlineReader.ColorValue("color").value_or(outline.color);
        // An outline takes a single distance where the shadow takes an offset pair, so "offset" in
        // an outline is an unknown key and fails.
        outline.distance = outlineReader.Number("distance").value_or(outline.distance);
        outlineReader.Finish();
        text.SetOutline(outline);
    }
    if (const auto raycast = reader.Bool("raycast"))
        text.SetRaycastTarget(*raycast);
}

// Adds one widget to the node. The kind is read first because it decides which keys are asked for,
// and so which ones Finish accepts: "radius" is fine on an image and an error on a text.
void TemplateBuilder::AddWidget(
    const Json& value, const std::string& path, Node& node, std::vector<PendingReference>& pending)
{
    ObjectReader reader(value, path);
    const auto kind = reader.String("kind");
    if (!kind)
        Fail(reader.PathOf("kind"), "missing widget kind");
    // Reads the key now, so that Finish counts it as known, but leaves the lookup of the node to
    // ApplyNode. An absent key queues nothing.
    auto later = [&](std::string_view key, std::function<void(Node&)> resolve) {
        if (const auto target = reader.String(key))
            pending.push_back({ reader.PathOf(key), *target, std::move(resolve) });
    };
    if (*kind == "image") {
        ReadImage(reader, node.AddWidget<Image>());
    } else if (*kind == "text") {
        ReadText(reader, node.AddWidget<Text>());
    } else if (*kind == "button") {
        auto& button = node.AddWidget<Button>();
        button.SetInteractable(reader.Bool("interactable").value_or(true));
        const float scale = reader.Number("pressedScale").value_or(0.94f);
        button.SetPressedLook(scale, reader.Number("pressedTint").value_or(0.85f));
    } else if (*kind == "toggle") {
        auto& toggle = node.AddWidget<Toggle>(reader.Bool("isOn").value_or(false));
        toggle.SetInteractable(reader.Bool("interactable").value_or(true));
        // The closure keeps a reference to the widget and outlives this function; toggle refers to
        // the object owned by the node, not to a local, so it does not dangle on return.
        later("checkmark", [&toggle](Node& target) { toggle.SetCheckmark(&target); });
    } else if (*kind == "slider") {
        auto& slider = node.AddWidget<Slider>();
        const float min = reader.Number("min").value_or(0);
        // The range comes before the value because SetValue clamps to the current range: with
        // "max": 10 and "value": 5, the other order would cut 5 to the default maximum of 1.
        slider.SetRange(min, reader.Number("max").value_or(1));
        slider.SetValue(reader.Number("value").value_or(min), Notify::Silently);
        slider.SetInteractable(reader.Bool("interactable").value_or(true));
        // SetFill redraws the fill from the value set above, so resolving it late still gives the
        // right width.
        later("fill", [&slider](Node& target) { slider.SetFill(&target); });
    } else {
        Fail(reader.PathOf("kind"), fmt::format("unknown widget kind '{}'", *kind));
    }
    reader.Finish();
}

TemplateLoader::TemplateLoader(std::filesystem::path assetsDir)
    : assetsDir(std::move(assetsDir))
    , cache(std::make_unique<Cache>())
{
}

// Defined here, where Cache is a complete type; the unique_ptr cannot delete it from the header,
// which only declares it.
TemplateLoader::~TemplateLoader() = default;

Result<std::unique_ptr<Node>> TemplateLoader::Instantiate(std::string_view name)
{
    std::string key(name);
    if (key.ends_with(".json"))
        key.resize(key.size() - 5);
    // Reported directly instead of through Fail: a SchemaError is turned into a FileError inside
    // BuildFile, and nothing here would catch it.
    if (!IsSafeRelativePath(key)) {
        const std::string message = fmt::format("template name '{}' is not a path under the assets folder", name);
        Log::Error(message);
        return Error { message };
    }
    try {
        // A new builder for each call starts with an empty include chain. If a fault is thrown,
        // the nodes made so far are freed as their unique_ptrs unwind, so no partial tree gets
        // out.
        return TemplateBuilder(*this).BuildFile(key);
    } catch (const FileError& error) {
        Log::Error("template not loaded: {}", error.message);
        return Error { error.message };
    }
}

void TemplateLoader::ClearCache()
{
    // Destroys the documents that builders refer to, so it must not run while a template is being
    // built.
    cache->documents.clear();
}
