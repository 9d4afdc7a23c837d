#pragma once

// The process-wide LV2 world: every installed plug-in's description (loaded
// once, on first use), the URID map shared by every hosted instance, and the
// list of instrument plug-ins.
//
// lilv is not thread-safe: every lilv call that reads the world holds
// Lv2World::lock(). The URID map has its own lock and may be used from any
// thread except the audio thread (plug-ins map URIs when instantiated).

#include "core/AUPluginDescriptor.h"

#include <lilv/lilv.h>
#include <lv2/urid/urid.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace quillaro {

// An installed instrument plug-in with the descriptor standing for it.
struct Lv2PluginInfo {
    std::string uri;
    AUPluginDescriptor descriptor;
};

class Lv2World {
public:
    // Loads every bundle on the LV2 path on first use (LV2_PATH when set).
    static Lv2World& shared();

    Lv2World(const Lv2World&) = delete;
    Lv2World& operator=(const Lv2World&) = delete;

    std::mutex& lock() { return mutex_; }
    LilvWorld* world() { return world_; }

    LV2_URID_Map* map() { return &map_; }
    LV2_URID_Unmap* unmap() { return &unmap_; }
    LV2_URID urid(const char* uri);
    // The URI of `id`, nullptr when unknown.
    const char* uri(LV2_URID id);

    // Every plug-in of class lv2:InstrumentPlugin, or with a MIDI event input,
    // an audio output and no audio input, in lilv's order, each with its descriptor (see
    // AUPluginDescriptor::forLV2Plugin). A plug-in whose descriptor id equals
    // an earlier one's is left out, so the first one wins.
    std::vector<Lv2PluginInfo> instrumentPlugins();

    // The first installed instrument whose codes match `description`.
    std::optional<Lv2PluginInfo> findInstrument(const AUComponentDescription& description);

    // The plug-in with this URI; nullptr when not installed. Under lock().
    const LilvPlugin* pluginByUri(const std::string& uri);

    // Shared nodes (under lock()).
    struct Nodes {
        LilvNode* instrumentClass;
        LilvNode* audioPort;
        LilvNode* controlPort;
        LilvNode* cvPort;
        LilvNode* atomPort;
        LilvNode* eventPort;
        LilvNode* inputPort;
        LilvNode* outputPort;
        LilvNode* midiEvent;
        LilvNode* atomSupports;
        LilvNode* connectionOptional;
        LilvNode* threadSafeRestore;
        LilvNode* toggled;
        LilvNode* integer;
        LilvNode* enumeration;
        LilvNode* sampleRate;
        LilvNode* logarithmic;
        LilvNode* notOnGUI;
        LilvNode* docName;
        LilvNode* rdfsLabel;
        LilvNode* x11UI;
        LilvNode* timePosition;
        LilvNode* minimumSize;
    };
    const Nodes& nodes() const { return nodes_; }

private:
    Lv2World();
    ~Lv2World();
    bool isInstrument(const LilvPlugin* plugin) const;
    std::string makerOf(const LilvPlugin* plugin) const;

    std::mutex mutex_;
    LilvWorld* world_ = nullptr;
    Nodes nodes_{};

    static LV2_URID mapUri(LV2_URID_Map_Handle handle, const char* uri);
    static const char* unmapUri(LV2_URID_Unmap_Handle handle, LV2_URID urid);
    std::mutex uridMutex_;
    std::unordered_map<std::string, LV2_URID> ids_;
    std::vector<const std::string*> uris_; // index id - 1
    LV2_URID_Map map_{};
    LV2_URID_Unmap unmap_{};
};

// Text of a lilv node ("" for null); frees the node when `owned`.
std::string lilvText(const LilvNode* node);
std::string lilvTakeText(LilvNode* node);

} // namespace quillaro
