#pragma once

// A hosted plug-in's own X11 user interface, run in this process inside a
// parent X window that the caller owns.
//
// Offered to the interface: URID map and unmap, ui:parent, ui:resize (the
// interface asks for a size; the host resizes it through its ui:resize
// extension when it has one, and its window in any case), ui:idleInterface,
// options (sample rate, update rate) and instance access when the interface
// names it. Control values it writes go to the instance through the node's
// control ring, atom events through the node's event queue; control values
// that change and the events the instance writes to its atom outputs are
// sent to it by updatePorts().
//
// Everything runs on one thread (the main thread). Destroy it before the
// node's instance is freed: the destructor cleans the interface up.

#include "platform/lv2/Lv2PluginNode.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quillaro {

class Lv2PluginUi {
public:
    static constexpr float kUpdateRate = 30.0f; // idle calls and value updates per second

    // The X11 interface the plug-in with `pluginUri` offers; nullopt and a
    // reason when it has none that this host can show.
    struct Description {
        std::string uri, binaryPath, bundlePath;
        bool wantsInstanceAccess = false;
    };
    static std::optional<Description> findX11Ui(const std::string& pluginUri, std::string* reason = nullptr);

    // Instantiates the plug-in's X11 interface as a child of `parentWindow`.
    // `resized` is called when the interface asks for a size (also during
    // create()). nullptr and a reason in `error` when it fails.
    static std::unique_ptr<Lv2PluginUi> create(std::shared_ptr<Lv2PluginNode> node, unsigned long parentWindow,
                                               std::function<void(int width, int height)> resized,
                                               std::string* error = nullptr);
    ~Lv2PluginUi();
    Lv2PluginUi(const Lv2PluginUi&) = delete;
    Lv2PluginUi& operator=(const Lv2PluginUi&) = delete;

    // The interface's own X window.
    unsigned long window() const { return window_; }
    // The last size the interface asked for; 0 × 0 when it asked for none.
    int requestedWidth() const { return requestedWidth_; }
    int requestedHeight() const { return requestedHeight_; }
    // The size of the interface's window as the X server has it (0 × 0 when
    // unknown).
    std::pair<int, int> windowSize() const;

    // The host's window changed size: tell the interface and resize its window.
    void resize(int width, int height);
    // Lets the interface do its work; false when it asks to be closed.
    bool idle();
    // Sends the control values that changed since the last call (all of
    // them on the first call) and the instance's output events.
    void updatePorts();

    // What the interface's write function does: a float for a control input
    // or an atom event for an atom input goes to the instance; other writes
    // are ignored.
    void write(uint32_t portIndex, uint32_t size, uint32_t format, const void* buffer);

private:
    Lv2PluginUi() = default;
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::shared_ptr<Lv2PluginNode> node_;
    unsigned long window_ = 0;
    int requestedWidth_ = 0, requestedHeight_ = 0;
    std::function<void(int, int)> resized_;
};

} // namespace quillaro
