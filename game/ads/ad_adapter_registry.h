#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

class IAdAdapter;

/// The adapter classes an ad entry can name, by class name: the entry's adID with its first
/// character upper-cased, followed by "AdAdapter" ("debug" names "DebugAdAdapter"). The match
/// is exact and case-sensitive.
class AdAdapterRegistry {
public:
    using Factory = std::function<std::unique_ptr<IAdAdapter>()>;

    /// "uparpu" -> "UparpuAdAdapter"; only the first character changes.
    [[nodiscard]] static std::string ClassName(std::string_view adID);

    /// A later registration under the same name replaces the earlier one.
    void Register(std::string className, Factory factory);
    /// A new adapter of the class adID names; null when no such class is registered.
    [[nodiscard]] std::unique_ptr<IAdAdapter> Create(std::string_view adID) const;
    [[nodiscard]] bool Has(std::string_view className) const;

private:
    std::map<std::string, Factory, std::less<>> factories;
};
