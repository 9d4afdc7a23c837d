/*
 * Loads each SoundFont file once per process into a hidden FluidSynth synth. Other synths receive
 * lightweight sfont views whose callbacks forward name and preset lookups to the owner's sfont. A
 * process-wide registry behind one mutex maps each path to a weak handle of the loaded font and to
 * a shared future of any load under way, so concurrent callers for one path wait on a single load.
 * When the last handle goes, Owner deletes the hidden synth and its settings.
 */
#include "platform/audio/SharedSoundFont.h"

#include <fluidsynth.h>

#include <map>
#include <mutex>
#include <thread>

namespace quillaro {

// The hidden synth that holds the parsed SoundFont.
struct SharedSoundFont::Owner {
    fluid_settings_t* settings = nullptr;
    fluid_synth_t* synth = nullptr;
    fluid_sfont_t* sfont = nullptr;

    // Deletes the synth before the settings it was made from.
    ~Owner()
    {
        if (synth) delete_fluid_synth(synth);
        if (settings) delete_fluid_settings(settings);
    }
};

namespace {

// Loaded SoundFonts by path, and the loads under way. Never destroyed, so a
// background load may still finish while the process exits.
struct Registry {
    std::mutex mutex;
    std::map<std::string, std::weak_ptr<const SharedSoundFont>> loaded;
    std::map<std::string, std::shared_future<SharedSoundFont::Handle>> loading;
};

Registry& registry()
{
    // Allocated on the heap and never deleted, so no exit-time destructor runs.
    static Registry* instance = new Registry;
    return *instance;
}

// The view's data pointer, set in addTo, is the owner's sfont.
fluid_sfont_t* ownerOf(fluid_sfont_t* view)
{
    return static_cast<fluid_sfont_t*>(fluid_sfont_get_data(view));
}

const char* viewName(fluid_sfont_t* view) { return fluid_sfont_get_name(ownerOf(view)); }

fluid_preset_t* viewPreset(fluid_sfont_t* view, int bank, int program)
{
    return fluid_sfont_get_preset(ownerOf(view), bank, program);
}

// Deletes only the view object; the owner's sfont is left untouched.
int freeView(fluid_sfont_t* view)
{
    delete_fluid_sfont(view);
    return 0;
}

} // namespace

SharedSoundFont::~SharedSoundFont() = default;

SharedSoundFont::Handle SharedSoundFont::load(const std::string& path)
{
    Registry& r = registry();
    std::unique_lock lock(r.mutex);
    // operator[] creates an empty entry for a new path. An empty or expired entry locks to null,
    // and a fresh load follows.
    if (auto font = r.loaded[path].lock()) return font;
    if (auto pending = r.loading.find(path); pending != r.loading.end()) {
        auto future = pending->second;
        lock.unlock();
        // Waits with the mutex released. The result is null if that load failed.
        return future.get();
    }
    std::promise<Handle> promise;
    // The load is registered before unlocking, so later callers for the path wait on it instead of
    // starting a second load.
    r.loading[path] = promise.get_future().share();
    lock.unlock();

    std::shared_ptr<SharedSoundFont> font(new SharedSoundFont);
    font->path_ = path;
    font->owner_ = std::make_unique<Owner>();
    Owner& owner = *font->owner_;
    owner.settings = new_fluid_settings();
    // The hidden synth never plays.
    fluid_settings_setint(owner.settings, "synth.polyphony", 1);
    fluid_settings_setint(owner.settings, "synth.reverb.active", 0);
    fluid_settings_setint(owner.settings, "synth.chorus.active", 0);
    owner.synth = owner.settings ? new_fluid_synth(owner.settings) : nullptr;
    // An empty path, or a failure to make the settings or synth, counts as FLUID_FAILED.
    const int id = owner.synth && !path.empty() ? fluid_synth_sfload(owner.synth, path.c_str(), 0) : FLUID_FAILED;
    if (id != FLUID_FAILED) owner.sfont = fluid_synth_get_sfont_by_id(owner.synth, id);
    // A failure at any step yields a null handle, and the partly built Owner is freed with it.
    if (!owner.sfont) font.reset();

    lock.lock();
    r.loading.erase(path);
    // A failed load stores an expired entry, so the next load() for the path retries.
    r.loaded[path] = font;
    lock.unlock();
    // Wakes the callers waiting on this load, after the registry is already updated.
    promise.set_value(font);
    return font;
}

std::shared_future<SharedSoundFont::Handle> SharedSoundFont::loadInBackground(const std::string& path)
{
    auto promise = std::make_shared<std::promise<Handle>>();
    auto future = promise->get_future().share();
    // The promise is shared into the detached thread, which keeps it alive until set_value. load()
    // reports failure as null rather than by throwing.
    std::thread([promise, path] { promise->set_value(load(path)); }).detach();
    return future;
}

std::shared_future<SharedSoundFont::Handle> SharedSoundFont::ready(Handle handle)
{
    std::promise<Handle> promise;
    promise.set_value(std::move(handle));
    return promise.get_future().share();
}

int SharedSoundFont::addTo(fluid_synth_t* synth) const
{
    if (!synth || !owner_ || !owner_->sfont) return -1;
    // Only the name and preset callbacks are given, plus freeView for disposal.
    fluid_sfont_t* view = new_fluid_sfont(viewName, viewPreset, nullptr, nullptr, freeView);
    if (!view) return -1;
    fluid_sfont_set_data(view, owner_->sfont);
    const int id = fluid_synth_add_sfont(synth, view);
    // On failure the view is deleted here, since the synth did not take it.
    if (id == FLUID_FAILED) {
        delete_fluid_sfont(view);
        return -1;
    }
    return id;
}

} // namespace quillaro
