/*
 * Orders plugin descriptors by manufacturer name, then by plugin name, and groups them by
 * manufacturer. Groups follow the same manufacturer order, and each group keeps its plugins in
 * input order. Both orders use one case-insensitive collator, with exact comparison as the
 * tie-break for manufacturers.
 */
#include "platform/AUPluginCatalogue.h"

#include <QCollator>
#include <QString>

#include <algorithm>
#include <map>

namespace quillaro {

namespace {

// -1, 0 or 1: `a` against `b` ignoring case, then exactly (code points).
struct MakerOrder {
    // Built once per sort call and shared by all of that sort's comparisons.
    QCollator collator;
    MakerOrder() { collator.setCaseSensitivity(Qt::CaseInsensitive); }

    int caseless(const std::string& a, const std::string& b) const
    {
        const int c = collator.compare(QString::fromStdString(a), QString::fromStdString(b));
        // Reduces the collator's result to -1, 0 or 1.
        return (c > 0) - (c < 0);
    }
    int full(const std::string& a, const std::string& b) const
    {
        if (const int c = caseless(a, b)) return c;
        // Tie-break by byte-wise string comparison, so "Acme" and "acme" get a fixed order.
        return (a > b) - (a < b);
    }
};

} // namespace

void sortAUPlugins(std::vector<AUPluginDescriptor>& plugins)
{
    const MakerOrder order;
    std::stable_sort(plugins.begin(), plugins.end(),
                     [&](const AUPluginDescriptor& a, const AUPluginDescriptor& b) {
                         if (const int c = order.full(a.manufacturerName, b.manufacturerName)) return c < 0;
                         // Names compare only without case, so names that differ only in case keep
                         // their input order under the stable sort.
                         return order.caseless(a.name, b.name) < 0;
                     });
}

std::vector<AUPluginGroup> groupAUPlugins(const std::vector<AUPluginDescriptor>& plugins)
{
    std::vector<AUPluginGroup> groups;
    std::map<std::string, size_t> index;
    for (const auto& plugin : plugins) {
        // The map records the index of the first group for each exact manufacturer string, so
        // later plugins from that manufacturer join that group.
        auto [it, added] = index.try_emplace(plugin.manufacturerName, groups.size());
        if (added) groups.push_back({plugin.manufacturerName, {}});
        groups[it->second].plugins.push_back(plugin);
    }
    const MakerOrder order;
    // The map keys are distinct, and full() returns 0 only for identical strings, so no two groups
    // tie here.
    std::stable_sort(groups.begin(), groups.end(), [&](const AUPluginGroup& a, const AUPluginGroup& b) {
        return order.full(a.manufacturer, b.manufacturer) < 0;
    });
    return groups;
}

} // namespace quillaro
