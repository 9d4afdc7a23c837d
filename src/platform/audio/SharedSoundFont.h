#pragma once

#include <future>
#include <memory>
#include <string>

typedef struct _fluid_synth_t fluid_synth_t;
typedef struct _fluid_sfont_t fluid_sfont_t;

namespace quillaro {

// A SoundFont parsed once per process: its presets and sample data are loaded
// by one hidden synth and lent to every sampler through a light view, so seven
// live samplers and an export's private ones cost one load and one copy of the
// samples.
//
// FluidSynth counts the voices playing a sample without atomics; the count
// only decides when a SoundFont may be freed, which happens here after every
// sampler that uses it is gone.
class SharedSoundFont {
public:
    using Handle = std::shared_ptr<const SharedSoundFont>;

    // The SoundFont at `path`: the one already loaded, else loaded now (callers
    // that ask while it loads wait for that one load). Null when the file
    // cannot be loaded. Any thread.
    static Handle load(const std::string& path);
    // load() on a thread of its own; the future never throws.
    static std::shared_future<Handle> loadInBackground(const std::string& path);
    // A future that is ready with `handle`.
    static std::shared_future<Handle> ready(Handle handle);

    ~SharedSoundFont();
    SharedSoundFont(const SharedSoundFont&) = delete;
    SharedSoundFont& operator=(const SharedSoundFont&) = delete;

    const std::string& path() const { return path_; }
    // Adds a view of the SoundFont to `synth` (which must not outlive this);
    // returns its SoundFont id, or -1. Not while another thread uses `synth`.
    int addTo(fluid_synth_t* synth) const;

private:
    SharedSoundFont() = default;

    std::string path_;
    struct Owner;
    std::unique_ptr<Owner> owner_;
};

} // namespace quillaro
