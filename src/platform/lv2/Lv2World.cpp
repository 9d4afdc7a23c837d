/*
 * Holds the process-wide lilv world loaded with every installed bundle, the URI nodes the LV2 code
 * compares against, and a URID map. shared() creates it on first use and never destroys it, so the
 * nodes, map and unmap handed to plug-ins and editors stay valid for the whole process. Plug-in
 * listing and lookup go through the lilv world; instrumentPlugins() takes mutex_ itself, while
 * pluginByUri takes no lock. URID mapping has its own mutex, so mapping does not wait on world
 * queries.
 */
#include "platform/lv2/Lv2World.h"

#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/event/event.h>
#include <lv2/midi/midi.h>
#include <lv2/port-props/port-props.h>
#include <lv2/resize-port/resize-port.h>
#include <lv2/state/state.h>
#include <lv2/time/time.h>
#include <lv2/ui/ui.h>

#include <unordered_set>

namespace quillaro {

// A null node, or one lilv gives no text for, yields an empty string.
std::string lilvText(const LilvNode* node)
{
    if (!node) return {};
    const char* text = lilv_node_as_string(node);
    return text ? text : "";
}

// For lilv calls whose returned node the caller owns: the text is copied, then the node freed.
std::string lilvTakeText(LilvNode* node)
{
    std::string text = lilvText(node);
    lilv_node_free(node);
    return text;
}

Lv2World& Lv2World::shared()
{
    // Never deleted, so nothing handed out from it dangles during static destruction.
    static Lv2World* instance = new Lv2World(); // lives for the process
    return *instance;
}

Lv2World::Lv2World()
{
    world_ = lilv_world_new();
    // Every bundle is loaded before any node is made; this runs once, inside the first shared()
    // call.
    lilv_world_load_all(world_);
    auto uri = [this](const char* text) { return lilv_new_uri(world_, text); };
    nodes_.instrumentClass = uri(LV2_CORE__InstrumentPlugin);
    nodes_.audioPort = uri(LV2_CORE__AudioPort);
    nodes_.controlPort = uri(LV2_CORE__ControlPort);
    nodes_.cvPort = uri(LV2_CORE__CVPort);
    nodes_.atomPort = uri(LV2_ATOM__AtomPort);
    nodes_.eventPort = uri(LV2_EVENT__EventPort);
    nodes_.inputPort = uri(LV2_CORE__InputPort);
    nodes_.outputPort = uri(LV2_CORE__OutputPort);
    nodes_.midiEvent = uri(LV2_MIDI__MidiEvent);
    nodes_.atomSupports = uri(LV2_ATOM__supports);
    nodes_.connectionOptional = uri(LV2_CORE__connectionOptional);
    nodes_.threadSafeRestore = uri(LV2_STATE__threadSafeRestore);
    nodes_.toggled = uri(LV2_CORE__toggled);
    nodes_.integer = uri(LV2_CORE__integer);
    nodes_.enumeration = uri(LV2_CORE__enumeration);
    nodes_.sampleRate = uri(LV2_CORE__sampleRate);
    nodes_.logarithmic = uri(LV2_PORT_PROPS__logarithmic);
    nodes_.notOnGUI = uri(LV2_PORT_PROPS__notOnGUI);
    nodes_.docName = uri("http://usefulinc.com/ns/doap#name");
    nodes_.rdfsLabel = uri("http://www.w3.org/2000/01/rdf-schema#label");
    nodes_.x11UI = uri(LV2_UI__X11UI);
    nodes_.timePosition = uri(LV2_TIME__Position);
    nodes_.minimumSize = uri(LV2_RESIZE_PORT__minimumSize);

    // Both features carry this world as handle, which mapUri and unmapUri cast back.
    map_.handle = this;
    map_.map = &Lv2World::mapUri;
    unmap_.handle = this;
    unmap_.unmap = &Lv2World::unmapUri;
}

Lv2World::~Lv2World() = default; // never destroyed (see shared())

LV2_URID Lv2World::mapUri(LV2_URID_Map_Handle handle, const char* uri)
{
    if (!uri) return 0;
    auto* self = static_cast<Lv2World*>(handle);
    std::lock_guard lock(self->uridMutex_);
    // IDs start at 1, leaving 0 as "no URID", and grow in first-seen order: the third new URI gets
    // 3, and a repeat returns its existing ID.
    auto [it, added] = self->ids_.try_emplace(uri, LV2_URID(self->uris_.size() + 1));
    // uris_ stores pointers to the map's keys, indexed by ID minus one; node-based keys do not
    // move on rehash.
    if (added) self->uris_.push_back(&it->first);
    return it->second;
}

const char* Lv2World::unmapUri(LV2_URID_Unmap_Handle handle, LV2_URID urid)
{
    auto* self = static_cast<Lv2World*>(handle);
    std::lock_guard lock(self->uridMutex_);
    // Zero and any ID not yet handed out give null.
    if (urid == 0 || urid > self->uris_.size()) return nullptr;
    return self->uris_[urid - 1]->c_str(); // node-based map: stable pointers
}

LV2_URID Lv2World::urid(const char* uri) { return mapUri(this, uri); }
const char* Lv2World::uri(LV2_URID id) { return unmapUri(this, id); }

bool Lv2World::isInstrument(const LilvPlugin* plugin) const
{
    const LilvPluginClass* cls = lilv_plugin_get_class(plugin);
    // A plug-in whose declared class is InstrumentPlugin counts at once, whatever its ports.
    if (cls && lilv_node_equals(lilv_plugin_class_get_uri(cls), nodes_.instrumentClass)) return true;
    // Or: a MIDI event input and an audio output, and no audio input (a
    // plug-in that takes audio in is an effect, even when played by MIDI).
    bool midiIn = false, audioOut = false;
    const uint32_t count = lilv_plugin_get_num_ports(plugin);
    for (uint32_t i = 0; i < count; ++i) {
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin, i);
        const bool input = lilv_port_is_a(plugin, port, nodes_.inputPort);
        if (lilv_port_is_a(plugin, port, nodes_.audioPort)) {
            // Any audio input rejects the plug-in immediately, regardless of ports that follow.
            if (input) return false;
            if (lilv_port_is_a(plugin, port, nodes_.outputPort)) audioOut = true;
        }
        // MIDI input may come through an atom port or an event port, as long as it declares
        // support for MIDI events.
        if (input && (lilv_port_is_a(plugin, port, nodes_.atomPort) || lilv_port_is_a(plugin, port, nodes_.eventPort))
            && lilv_port_supports_event(plugin, port, nodes_.midiEvent))
            midiIn = true;
    }
    return midiIn && audioOut;
}

std::string Lv2World::makerOf(const LilvPlugin* plugin) const
{
    // The author name first; when empty, the doap name of the plug-in's project; otherwise empty.
    std::string maker = lilvTakeText(lilv_plugin_get_author_name(plugin));
    if (!maker.empty()) return maker;
    if (LilvNode* project = lilv_plugin_get_project(plugin)) {
        LilvNodes* names = lilv_world_find_nodes(world_, project, nodes_.docName, nullptr);
        if (names && lilv_nodes_size(names) > 0) maker = lilvText(lilv_nodes_get_first(names));
        lilv_nodes_free(names);
        lilv_node_free(project);
    }
    return maker;
}

std::vector<Lv2PluginInfo> Lv2World::instrumentPlugins()
{
    std::lock_guard lock(mutex_);
    std::vector<Lv2PluginInfo> found;
    // Several URIs can give the same descriptor id; only the first in lilv's plug-in order is
    // kept.
    std::unordered_set<std::string> seen;
    const LilvPlugins* plugins = lilv_world_get_all_plugins(world_);
    LILV_FOREACH (plugins, it, plugins) {
        const LilvPlugin* plugin = lilv_plugins_get(plugins, it);
        if (!isInstrument(plugin)) continue;
        std::string uri = lilvText(lilv_plugin_get_uri(plugin));
        std::string name = lilvTakeText(lilv_plugin_get_name(plugin));
        // The URI stands in as display name when the plug-in has none.
        if (name.empty()) name = uri;
        auto descriptor = AUPluginDescriptor::forLV2Plugin(uri, std::move(name), makerOf(plugin));
        if (!seen.insert(descriptor.id).second) continue;
        found.push_back({std::move(uri), std::move(descriptor)});
    }
    return found;
}

std::optional<Lv2PluginInfo> Lv2World::findInstrument(const AUComponentDescription& description)
{
    // Rebuilds the full list on every call and returns the first whose component description
    // equals the one asked for.
    for (auto& info : instrumentPlugins())
        if (info.descriptor.audioComponentDescription() == description) return info;
    return std::nullopt;
}

const LilvPlugin* Lv2World::pluginByUri(const std::string& uri)
{
    // Null when no installed plug-in has this URI; the returned plug-in belongs to the world.
    LilvNode* node = lilv_new_uri(world_, uri.c_str());
    const LilvPlugin* plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world_), node);
    lilv_node_free(node);
    return plugin;
}

} // namespace quillaro
