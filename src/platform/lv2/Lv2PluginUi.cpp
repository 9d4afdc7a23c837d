/*
 * Finds an X11 editor for an installed LV2 plug-in and runs it in this process against a
 * Lv2PluginNode. findX11Ui walks the plug-in's interfaces under the shared world's lock and picks
 * the first X11 one whose required features are all offered and that names a binary. create()
 * loads that binary, picks the descriptor with the matching URI, builds the feature list and
 * instantiates the interface with this object as its controller. The caller then drives idle() and
 * updatePorts() to push node values and output events to the interface, while the interface's
 * write callback lands in write(), which forwards to the node's control ring or event queue. The
 * per-port seen and told tables keep values from being echoed back.
 */
#include "platform/lv2/Lv2PluginUi.h"

#include "platform/lv2/Lv2World.h"

#include <lv2/atom/atom.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <X11/Xlib.h>
#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <set>

namespace quillaro {

namespace {

// A null `error` leaves the caller with no text; every failure path in this file reports through
// here.
void setError(std::string* error, std::string text)
{
    if (error) *error = std::move(text);
}

// Features this host gives an interface, and hints it understands.
const std::set<std::string>& offeredFeatures()
{
    // Built on first call; findX11Ui compares each required feature of an interface against this
    // set by exact URI string.
    static const std::set<std::string> offered = {
        LV2_URID__map,          LV2_URID__unmap,         LV2_UI__parent,      LV2_UI__resize,
        LV2_UI__idleInterface,  LV2_OPTIONS__options,    LV2_INSTANCE_ACCESS_URI, LV2_UI__noUserResize,
        LV2_UI__fixedSize,      LV2_UI_PREFIX "makeResident",
    };
    return offered;
}

// Turns a file: URI into a local path; empty when the node is null or lilv cannot parse it, and an
// empty binary path rejects the candidate in findX11Ui.
std::string filePath(const LilvNode* uri)
{
    if (!uri) return {};
    char* path = lilv_file_uri_parse(lilv_node_as_uri(uri), nullptr);
    std::string text = path ? path : "";
    lilv_free(path);
    return text;
}

} // namespace

std::optional<Lv2PluginUi::Description> Lv2PluginUi::findX11Ui(const std::string& pluginUri, std::string* reason)
{
    Lv2World& lv2 = Lv2World::shared();
    // The lock covers every lilv query below, including the feature lookups done per candidate.
    std::lock_guard lock(lv2.lock());
    const LilvPlugin* plugin = lv2.pluginByUri(pluginUri);
    if (!plugin) {
        setError(reason, "plug-in not installed");
        return std::nullopt;
    }
    LilvUIs* uis = lilv_plugin_get_uis(plugin);
    // Having no interfaces at all gets its own reason, distinct from having only non-X11 ones.
    if (!uis || lilv_uis_size(uis) == 0) {
        lilv_uis_free(uis);
        setError(reason, "the plug-in has no editor of its own");
        return std::nullopt;
    }
    LilvWorld* world = lv2.world();
    LilvNode* required = lilv_new_uri(world, LV2_CORE__requiredFeature);
    LilvNode* optional = lilv_new_uri(world, LV2_CORE__optionalFeature);
    LilvNode* instanceAccess = lilv_new_uri(world, LV2_INSTANCE_ACCESS_URI);
    std::optional<Description> found;
    // Holds the reason of the last rejected candidate, so with several failing X11 editors the
    // message describes the last one tried; it keeps this default when none is X11.
    std::string why = "its editor is no X11 editor";
    LILV_FOREACH (uis, it, uis) {
        const LilvUI* ui = lilv_uis_get(uis, it);
        if (!lilv_ui_is_a(ui, lv2.nodes().x11UI)) continue;
        const LilvNode* uri = lilv_ui_get_uri(ui);
        std::string missing;
        // Every unmet required feature goes into one comma list: two unknown URIs a and b give "a,
        // b".
        LilvNodes* features = lilv_world_find_nodes(world, uri, required, nullptr);
        LILV_FOREACH (nodes, f, features) {
            const std::string feature = lilvText(lilv_nodes_get(features, f));
            if (!offeredFeatures().count(feature)) missing += (missing.empty() ? "" : ", ") + feature;
        }
        lilv_nodes_free(features);
        if (!missing.empty()) {
            why = "its X11 editor needs features this host does not offer: " + missing;
            continue;
        }
        Description d;
        d.uri = lilvText(uri);
        d.binaryPath = filePath(lilv_ui_get_binary_uri(ui));
        d.bundlePath = filePath(lilv_ui_get_bundle_uri(ui));
        // Instance access counts whether required or optional; create() then offers the node's
        // instance handle.
        d.wantsInstanceAccess = lilv_world_ask(world, uri, required, instanceAccess)
                                || lilv_world_ask(world, uri, optional, instanceAccess);
        if (d.binaryPath.empty()) {
            why = "its X11 editor has no binary";
            continue;
        }
        found = std::move(d);
        break;
    }
    // The three query nodes and the list are freed on every path that gets here, found or not.
    lilv_node_free(required);
    lilv_node_free(optional);
    lilv_node_free(instanceAccess);
    lilv_uis_free(uis);
    if (!found) setError(reason, why);
    return found;
}

// Owns the X connection, the loaded library, the interface instance and every structure whose
// address is handed to the interface (options, features, the resize callback), so these must stay
// put while the interface lives.
struct Lv2PluginUi::Impl {
    Display* display = nullptr;
    void* library = nullptr;
    const LV2UI_Descriptor* descriptor = nullptr;
    LV2UI_Handle handle = nullptr;
    const LV2UI_Idle_Interface* idle = nullptr;
    const LV2UI_Resize* resize = nullptr;

    LV2_URID eventTransfer = 0;
    LV2UI_Resize hostResize{};
    float sampleRate = 48000.0f, updateRate = kUpdateRate;
    std::vector<LV2_Options_Option> options;
    LV2_Feature mapFeature{}, unmapFeature{}, parentFeature{}, resizeFeature{}, idleFeature{}, optionsFeature{},
        instanceFeature{};
    std::vector<const LV2_Feature*> features;

    // Per port index: the node's value when last looked at, and the value
    // the interface was told or wrote itself (NaN: not yet).
    std::vector<float> seen, told;

    ~Impl()
    {
        // The interface is cleaned up first, while the library holding its code is still loaded.
        if (handle && descriptor->cleanup) descriptor->cleanup(handle);
        if (display) XCloseDisplay(display);
        if (library) dlclose(library);
    }
};

std::unique_ptr<Lv2PluginUi> Lv2PluginUi::create(std::shared_ptr<Lv2PluginNode> node, unsigned long parentWindow,
                                                 std::function<void(int, int)> resized, std::string* error)
{
    std::string reason;
    const auto description = findX11Ui(node->uri(), &reason);
    if (!description) {
        setError(error, reason);
        return nullptr;
    }
    // Any early return from here on drops `ui`, and Impl's destructor undoes whatever was already
    // opened.
    std::unique_ptr<Lv2PluginUi> ui(new Lv2PluginUi());
    ui->impl_ = std::make_unique<Impl>();
    ui->node_ = std::move(node);
    ui->resized_ = std::move(resized);
    Impl& d = *ui->impl_;

    // A connection of its own, used only to map, resize and measure the interface's window.
    d.display = XOpenDisplay(nullptr);
    if (!d.display) {
        setError(error, "the X display cannot be opened");
        return nullptr;
    }
    // Resident: some editors' libraries cannot be unloaded safely.
    d.library = dlopen(description->binaryPath.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!d.library) {
        const char* text = dlerror();
        setError(error, std::string("its editor's library cannot be loaded: ") + (text ? text : "?"));
        return nullptr;
    }
    // The library's descriptors are probed from index 0 until one is null, keeping the one whose
    // URI equals the chosen interface's; a missing entry point skips the loop and ends in the
    // "does not describe" error.
    auto entry = reinterpret_cast<const LV2UI_Descriptor* (*)(uint32_t)>(dlsym(d.library, "lv2ui_descriptor"));
    for (uint32_t i = 0; entry && !d.descriptor; ++i) {
        const LV2UI_Descriptor* candidate = entry(i);
        if (!candidate) break;
        if (candidate->URI && description->uri == candidate->URI) d.descriptor = candidate;
    }
    if (!d.descriptor) {
        setError(error, "its editor's library does not describe " + description->uri);
        return nullptr;
    }

    Lv2World& lv2 = Lv2World::shared();
    // The resize callback gets this object as its handle; it is heap-allocated, so the address
    // holds for the object's life.
    d.hostResize.handle = ui.get();
    d.hostResize.ui_resize = [](LV2UI_Feature_Handle handle, int width, int height) {
        auto* self = static_cast<Lv2PluginUi*>(handle);
        // Non-positive sizes are refused with a nonzero result and leave the recorded size as it
        // was.
        if (width <= 0 || height <= 0) return 1;
        self->requestedWidth_ = width;
        self->requestedHeight_ = height;
        if (self->resized_) self->resized_(width, height);
        return 0;
    };
    // The options point at Impl's sampleRate and updateRate, which is why those are members; the
    // node's double rate is narrowed to the float the option type declares, and the all-zero entry
    // ends the array.
    d.sampleRate = float(ui->node_->sampleRate());
    d.options = {
        {LV2_OPTIONS_INSTANCE, 0, lv2.urid(LV2_PARAMETERS__sampleRate), sizeof(float), lv2.urid(LV2_ATOM__Float),
         &d.sampleRate},
        {LV2_OPTIONS_INSTANCE, 0, lv2.urid(LV2_UI__updateRate), sizeof(float), lv2.urid(LV2_ATOM__Float),
         &d.updateRate},
        {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr},
    };
    d.mapFeature = {LV2_URID__map, lv2.map()};
    d.unmapFeature = {LV2_URID__unmap, lv2.unmap()};
    d.parentFeature = {LV2_UI__parent, reinterpret_cast<void*>(uintptr_t(parentWindow))};
    d.resizeFeature = {LV2_UI__resize, &d.hostResize};
    // Offered with no data: the interface's own idle function is looked up later through
    // extension_data.
    d.idleFeature = {LV2_UI__idleInterface, nullptr};
    d.optionsFeature = {LV2_OPTIONS__options, d.options.data()};
    d.features = {&d.mapFeature,  &d.unmapFeature,   &d.parentFeature, &d.resizeFeature,
                  &d.idleFeature, &d.optionsFeature};
    if (description->wantsInstanceAccess) {
        d.instanceFeature = {LV2_INSTANCE_ACCESS_URI, ui->node_->instanceHandle()};
        d.features.push_back(&d.instanceFeature);
    }
    // Null entry that ends the feature array.
    d.features.push_back(nullptr);

    // Tables are sized one past the highest port index of any input or output control so update()
    // and write() index by port: controls on ports 2 and 5 and an output on 7 give 8 entries, all
    // NaN so the first updatePorts() sends each value.
    uint32_t ports = 0;
    for (const auto& c : ui->node_->controls()) ports = std::max(ports, c.portIndex + 1);
    for (uint32_t port : ui->node_->outputControlPorts()) ports = std::max(ports, port + 1);
    d.seen.assign(ports, std::numeric_limits<float>::quiet_NaN());
    d.told = d.seen;

    d.eventTransfer = lv2.urid(LV2_ATOM__eventTransfer);
    ui->node_->takeOutputEvents([](uint32_t, const void*, uint32_t) {}); // stale ones
    // Forwarding stays on until the destructor turns it off.
    ui->node_->setForwardOutputEvents(true);

    // A captureless lambda converts to the plain function pointer the interface expects; the
    // controller it receives is this object.
    auto write = [](LV2UI_Controller controller, uint32_t port, uint32_t size, uint32_t format, const void* buffer) {
        static_cast<Lv2PluginUi*>(controller)->write(port, size, format, buffer);
    };
    LV2UI_Widget widget = nullptr;
    d.handle = d.descriptor->instantiate(d.descriptor, ui->node_->uri().c_str(), description->bundlePath.c_str(),
                                         write, ui.get(), &widget, d.features.data());
    if (!d.handle) {
        setError(error, "its editor could not be instantiated");
        return nullptr;
    }
    // The widget is taken as an X window id; zero means the interface gave none.
    ui->window_ = static_cast<unsigned long>(reinterpret_cast<uintptr_t>(widget));
    if (!ui->window_) {
        setError(error, "its editor gave no window");
        return nullptr;
    }
    // Without extension_data, idle() and resize() act only on the host side.
    if (d.descriptor->extension_data) {
        d.idle = static_cast<const LV2UI_Idle_Interface*>(d.descriptor->extension_data(LV2_UI__idleInterface));
        d.resize = static_cast<const LV2UI_Resize*>(d.descriptor->extension_data(LV2_UI__resize));
    }
    // Mapped and flushed on the private connection so the request reaches the server at once.
    XMapWindow(d.display, ui->window_);
    XFlush(d.display);
    return ui;
}

Lv2PluginUi::~Lv2PluginUi()
{
    impl_.reset(); // the interface goes before this holder lets go of the node
    // Output events stop being kept once no interface will take them.
    if (node_) node_->setForwardOutputEvents(false);
}

std::pair<int, int> Lv2PluginUi::windowSize() const
{
    Window root;
    int x = 0, y = 0;
    unsigned width = 0, height = 0, border = 0, depth = 0;
    // An XGetGeometry failure gives the 0 × 0 the header promises.
    if (!XGetGeometry(impl_->display, window_, &root, &x, &y, &width, &height, &border, &depth)) return {0, 0};
    return {int(width), int(height)};
}

void Lv2PluginUi::resize(int width, int height)
{
    if (width <= 0 || height <= 0) return;
    // The interface is told first when it has the resize extension; its window is resized either
    // way.
    if (impl_->resize && impl_->resize->ui_resize) impl_->resize->ui_resize(impl_->handle, width, height);
    XResizeWindow(impl_->display, window_, unsigned(width), unsigned(height));
    XFlush(impl_->display);
}

bool Lv2PluginUi::idle()
{
    // True when there is no idle function or it returns 0; any nonzero result asks for closing.
    return !(impl_->idle && impl_->idle->idle && impl_->idle->idle(impl_->handle) != 0);
}

void Lv2PluginUi::updatePorts()
{
    Impl& d = *impl_;
    // An interface without port_event cannot take anything, yet kept output events are still taken
    // out of the node.
    if (!d.descriptor->port_event) {
        node_->takeOutputEvents([](uint32_t, const void*, uint32_t) {});
        return;
    }
    auto update = [&](uint32_t port, float value) {
        // Sent when the node's value moved and the interface does not show it
        // yet; a value the interface just wrote is not echoed back.
        if (value == d.seen[port] || std::isnan(value)) return;
        // Example: the interface writes 0.5, so write() sets told to 0.5; when the node then shows
        // 0.5, seen becomes 0.5 but equals told, so nothing is sent; a later move to 0.7 updates
        // both and is sent.
        d.seen[port] = value;
        if (value == d.told[port]) return;
        d.told[port] = value;
        d.descriptor->port_event(d.handle, port, sizeof value, 0, &value);
    };
    const auto& controls = node_->controls();
    for (size_t i = 0; i < controls.size(); ++i) update(controls[i].portIndex, node_->controlValue(i));
    const auto& outputs = node_->outputControlPorts();
    for (size_t i = 0; i < outputs.size(); ++i) update(outputs[i], node_->outputValue(i));
    // Each kept atom goes to the interface as an eventTransfer message with its own size.
    node_->takeOutputEvents([&](uint32_t port, const void* atom, uint32_t size) {
        d.descriptor->port_event(d.handle, port, size, d.eventTransfer, atom);
    });
}

void Lv2PluginUi::write(uint32_t portIndex, uint32_t size, uint32_t format, const void* buffer)
{
    // Format 0 means a plain float, so eventTransfer is checked to be nonzero before it can match.
    if (format == impl_->eventTransfer && format != 0) {
        node_->sendEvent(portIndex, buffer, size);
        return;
    }
    // Only four-byte float writes with a buffer are taken; any other format or size is ignored.
    if (format != 0 || size != sizeof(float) || !buffer) return;
    const int control = node_->controlForPort(portIndex);
    if (control < 0) return;
    float value;
    std::memcpy(&value, buffer, sizeof value);
    // told keeps the value as written and only when the node accepted it; if the node stores a
    // different value, updatePorts() sends that back.
    if (node_->setControlValue(size_t(control), value)) impl_->told[portIndex] = value;
}

} // namespace quillaro
