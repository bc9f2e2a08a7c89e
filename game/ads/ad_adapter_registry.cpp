/*
 * Creates ad adapters by id: ClassName turns the id into the key under which Register stored a
 * factory, and Create calls that factory.
 */
#include "game/ads/ad_adapter_registry.h"

#include "game/ads/i_ad_adapter.h"

#include <cctype>

std::string AdAdapterRegistry::ClassName(std::string_view adID)
{
    std::string name(adID);
    // toupper is undefined for negative char values, hence the cast to unsigned char.
    if (!name.empty())
        name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
    return name + "AdAdapter";
}

void AdAdapterRegistry::Register(std::string className, Factory factory)
{
    factories[std::move(className)] = std::move(factory);
}

std::unique_ptr<IAdAdapter> AdAdapterRegistry::Create(std::string_view adID) const
{
    const auto found = factories.find(ClassName(adID));
    // Calling an empty std::function would throw, so one counts as not found here.
    if (found == factories.end() || !found->second)
        return nullptr;
    return found->second();
}

bool AdAdapterRegistry::Has(std::string_view className) const { return factories.contains(className); }
