/*
 * Records each failed lookup as text instead of stopping at it, so that Check can report them all
 * in one error.
 */
#include "game/shell/template_nodes.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

TemplateNodes::TemplateNodes(Node& root, std::string templateName, std::string part)
    : root(root)
    , templateName(std::move(templateName))
    , part(std::move(part))
{
}

Node* TemplateNodes::Need(std::string_view path)
{
    Node* node = root.Find(path);
    if (!node)
        missing.push_back(fmt::format("no node '{}'", path));
    return node;
}

Result<void> TemplateNodes::Check() const
{
    if (missing.empty())
        return {};
    // With a part the message reads, for example, "Scenes/Home.json: HomePanel: no node 'Title';
    // no button on node 'Play'".
    const std::string where = part.empty() ? templateName + ".json" : fmt::format("{}.json: {}", templateName, part);
    return Error {fmt::format("{}: {}", where, fmt::join(missing, "; "))};
}
