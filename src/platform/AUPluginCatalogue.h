#pragma once

// Ordering and grouping of the instrument catalogue. Texts are compared with
// the user's locale, ignoring letter case.

#include "core/AUPluginDescriptor.h"

#include <string>
#include <vector>

namespace quillaro {

struct AUPluginGroup {
    std::string manufacturer;
    std::vector<AUPluginDescriptor> plugins;

    friend bool operator==(const AUPluginGroup&, const AUPluginGroup&) = default;
};

// Stable sort by (maker ignoring case, maker exactly, name ignoring case): a
// strict weak ordering, so makers that differ only in letter case form two
// neighbouring runs, and equal keys keep their order.
void sortAUPlugins(std::vector<AUPluginDescriptor>& plugins);

// One group per exact maker text, groups ordered by the maker ignoring case
// (then exactly), each group's plug-ins in catalogue order.
std::vector<AUPluginGroup> groupAUPlugins(const std::vector<AUPluginDescriptor>& plugins);

} // namespace quillaro
