/*
 * Drives one FluidSynth synth, with no audio driver, as an AudioNode. The synth is made lazily:
 * prepareSynth builds it into prepared_, attachSoundFont moves it into synth_ and adds a view of
 * the shared SoundFont, and setSampleRate tears it down and attaches again. process() splits each
 * block at 64-frame edges and renders audio up to each event's edge before handing the message to
 * handleMessage. handleMessage maps MIDI status bytes onto FluidSynth calls on channel 0. A
 * program chosen before any SoundFont exists is remembered and replayed when one is attached.
 */
#include "platform/audio/SamplerNode.h"

#include <fluidsynth.h>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <utility>

namespace quillaro {

namespace {

// FluidSynth reports failed preset selections and the like through its log;
// on the audio thread nothing may be printed.
thread_local bool onAudioThread = false;

// While the calling thread is inside process(), the message is discarded instead of printed.
void fluidLog(int level, const char* message, void*)
{
    if (onAudioThread) return;
    std::fprintf(stderr, "fluidsynth: %s\n", message);
}

// call_once gives every node one shared setup. INFO and DBG get a null function, so those levels
// print nothing.
void installFluidLog()
{
    static std::once_flag once;
    std::call_once(once, [] {
        fluid_set_log_function(FLUID_PANIC, fluidLog, nullptr);
        fluid_set_log_function(FLUID_ERR, fluidLog, nullptr);
        fluid_set_log_function(FLUID_WARN, fluidLog, nullptr);
        fluid_set_log_function(FLUID_INFO, nullptr, nullptr);
        fluid_set_log_function(FLUID_DBG, nullptr, nullptr);
    });
}

// Marks the thread as the audio thread for the lifetime of the scope, and clears the flag on
// leaving process().
struct AudioThreadScope {
    AudioThreadScope() { onAudioThread = true; }
    ~AudioThreadScope() { onAudioThread = false; }
};

constexpr uint8_t kDrumBankMSB = 120;
constexpr int kSoundFontDrumBank = 128;

} // namespace

SamplerNode::SamplerNode(double sampleRate, SharedSoundFont::Handle soundFont) : sampleRate_(sampleRate)
{
    installFluidLog();
    attachSoundFont(std::move(soundFont));
}

// The soundFont_ handle is a member, so it is destroyed only after this body has run. The synth
// that borrows its presets is therefore released first.
SamplerNode::~SamplerNode()
{
    // The synth lends the SoundFont's presets: it goes first.
    Synth current{settings_, synth_};
    release(current);
    release(prepared_);
}

// Deletes the synth before its settings, then nulls both fields, so releasing the same Synth twice
// does nothing.
void SamplerNode::release(Synth& synth)
{
    if (synth.synth) delete_fluid_synth(synth.synth);
    if (synth.settings) delete_fluid_settings(synth.settings);
    synth = {};
}

void SamplerNode::prepareSynth()
{
    // Does nothing when a synth is in use or already prepared. On failure prepared_ stays empty,
    // and attachSoundFont then returns false.
    if (synth_ || prepared_.synth) return;
    fluid_settings_t* settings = new_fluid_settings();
    if (!settings) return;
    fluid_settings_setnum(settings, "synth.sample-rate", sampleRate_);
    // Every call reaches the synth from the one thread that owns it at the
    // time (the audio thread while the graph runs), so no internal lock.
    fluid_settings_setint(settings, "synth.threadsafe-api", 0);
    fluid_settings_setint(settings, "synth.reverb.active", 0);
    fluid_settings_setint(settings, "synth.chorus.active", 0);
    // FluidSynth's default (0.2) leaves a single note near -20 dBFS; the
    // graph's limiter keeps the louder sum within full scale.
    fluid_settings_setnum(settings, "synth.gain", 0.5);
    fluid_synth_t* synth = new_fluid_synth(settings);
    if (!synth) {
        delete_fluid_settings(settings);
        return;
    }
    // Every message is played on channel 0, so only that channel's type is ever set.
    fluid_synth_set_channel_type(synth, 0, CHANNEL_TYPE_MELODIC);
    prepared_ = {settings, synth};
}

// Asks a throwaway settings object for the allowed range of synth.sample-rate. The result is false
// when the settings cannot be made or the range is unknown.
bool SamplerNode::supportsSampleRate(double sampleRate)
{
    fluid_settings_t* settings = new_fluid_settings();
    if (!settings) return false;
    double lowest = 0.0, highest = 0.0;
    const bool known = fluid_settings_getnum_range(settings, "synth.sample-rate", &lowest, &highest) == FLUID_OK;
    delete_fluid_settings(settings);
    return known && sampleRate >= lowest && sampleRate <= highest;
}

bool SamplerNode::setSampleRate(double sampleRate)
{
    // The rates must match exactly for the early return.
    if (sampleRate == sampleRate_) return true;
    if (!supportsSampleRate(sampleRate)) return false;
    sampleRate_ = sampleRate;
    // The prepared synth was built for the old rate, so it is discarded.
    release(prepared_);
    // A node without a synth only records the rate; the synth made later reads sampleRate_.
    if (!synth_) return true;
    // The synth lends the SoundFont's presets: it goes before the handle.
    SharedSoundFont::Handle font = std::exchange(soundFont_, nullptr);
    Synth old{std::exchange(settings_, nullptr), std::exchange(synth_, nullptr)};
    release(old);
    // Resetting the id lets attachSoundFont accept the same handle again and reselect
    // wantedProgram_. If the attach fails, synth_ stays null and process() outputs silence.
    soundFontId_ = -1;
    framesRendered_ = 0; // the new synth's blocks start now
    return attachSoundFont(std::move(font));
}

bool SamplerNode::attachSoundFont(SharedSoundFont::Handle soundFont)
{
    // Rejects a null handle and a second attach.
    if (!soundFont || soundFontId_ >= 0) return false;
    if (!synth_) {
        prepareSynth();
        if (!prepared_.synth) return false;
        // Takes ownership of the prepared pair and leaves prepared_ empty for the next
        // prepareSynth.
        settings_ = std::exchange(prepared_.settings, nullptr);
        synth_ = std::exchange(prepared_.synth, nullptr);
    }
    const int id = soundFont->addTo(synth_);
    // On failure the new synth stays in synth_ while soundFontId_ stays -1. Note-ons are then
    // dropped, and soundFont_ is left unset.
    if (id < 0) return false;
    soundFont_ = std::move(soundFont);
    soundFontId_ = id;
    // Replays the program last asked for, which includes one chosen before any SoundFont existed.
    if (wantedProgram_ >= 0) selectProgram(uint8_t(wantedBankMSB_), uint8_t(wantedProgram_));
    return true;
}

bool SamplerNode::selectProgram(uint8_t bankMSB, uint8_t program)
{
    if (program > 127) return false;
    if (soundFontId_ < 0) {
        wantedBankMSB_ = bankMSB;
        wantedProgram_ = program;
        return false;
    }
    const bool drums = bankMSB == kDrumBankMSB;
    // The channel type is switched first. If the select fails, it is restored from drums_, so a
    // failed choice leaves the channel as it was.
    fluid_synth_set_channel_type(synth_, 0, drums ? CHANNEL_TYPE_DRUM : CHANNEL_TYPE_MELODIC);
    // Example: MSB 120 with program 0 selects SoundFont bank 128, program 0. MSB 121 with program
    // 40 selects bank 0, program 40.
    if (fluid_synth_program_select(synth_, 0, soundFontId_, drums ? kSoundFontDrumBank : 0,
                                   program) != FLUID_OK) {
        fluid_synth_set_channel_type(synth_, 0, drums_ ? CHANNEL_TYPE_DRUM : CHANNEL_TYPE_MELODIC);
        return false;
    }
    drums_ = drums;
    wantedBankMSB_ = bankMSB;
    wantedProgram_ = program;
    return true;
}

std::string SamplerNode::presetName() const
{
    // Returns an empty name when there is no synth or no SoundFont.
    if (!synth_ || soundFontId_ < 0) return {};
    fluid_preset_t* preset = fluid_synth_get_channel_preset(synth_, 0);
    const char* name = preset ? fluid_preset_get_name(preset) : nullptr;
    return name ? std::string(name) : std::string();
}

// Only the high nibble of the status byte is used, so the channel nibble is ignored. Missing data
// bytes read as 0.
void SamplerNode::handleMessage(const uint8_t* bytes, size_t size)
{
    if (size == 0) return;
    const uint8_t status = bytes[0] & 0xF0;
    const int d1 = size > 1 ? bytes[1] : 0;
    const int d2 = size > 2 ? bytes[2] : 0;
    // Without a SoundFont only the instrument choice is kept for its arrival.
    if (!synth_) {
        // Bank select only stores the MSB. Other messages, notes included, are dropped.
        if (status == 0xB0 && d1 == 0)
            bankMSB_ = uint8_t(d2);
        else if (status == 0xC0)
            selectProgram(bankMSB_, uint8_t(d1));
        return;
    }
    switch (status) {
    case 0x80:
        fluid_synth_noteoff(synth_, 0, d1);
        break;
    case 0x90:
        // Note-offs still reach the synth when it has no SoundFont; note-ons do not.
        if (soundFontId_ < 0) // nothing to play yet: dropped
            break;
        // Following MIDI convention, a note-on with velocity 0 acts as a note-off.
        if (d2 == 0)
            fluid_synth_noteoff(synth_, 0, d1);
        else
            fluid_synth_noteon(synth_, 0, d1, d2);
        break;
    case 0xA0:
        fluid_synth_key_pressure(synth_, 0, d1, d2);
        break;
    case 0xB0:
        // Controller 0 is stored for the next program change, not sent. 120 and 123 use the
        // dedicated FluidSynth calls instead of a generic controller.
        if (d1 == 0)
            bankMSB_ = uint8_t(d2);
        else if (d1 == 32)
            break; // the bank LSB is always 0
        else if (d1 == 120)
            fluid_synth_all_sounds_off(synth_, 0);
        else if (d1 == 123)
            fluid_synth_all_notes_off(synth_, 0);
        else
            fluid_synth_cc(synth_, 0, d1, d2);
        break;
    case 0xC0:
        selectProgram(bankMSB_, uint8_t(d1));
        break;
    case 0xD0:
        fluid_synth_channel_pressure(synth_, 0, d1);
        break;
    case 0xE0:
        // The 14-bit bend value puts d1 in the low 7 bits and d2 in the high 7 bits. Example: d1 =
        // 0 and d2 = 64 give 8192, the centre.
        fluid_synth_pitch_bend(synth_, 0, d1 | (d2 << 7));
        break;
    default:
        break;
    }
}

void SamplerNode::process(std::span<const NodeEvent> events, float* left, float* right,
                          uint32_t frames)
{
    // Without a synth the events are still handled, so that bank and program choices are kept, and
    // the output is zeroed.
    if (!synth_) {
        for (const NodeEvent& e : events) handleMessage(e.bytes, e.size);
        std::fill(left, left + frames, 0.0f);
        std::fill(right, right + frames, 0.0f);
        return;
    }
    AudioThreadScope scope;
    // framesRendered_ counts the frames since this synth was made. Edges are computed on that
    // absolute count, so they line up with the synth's own 64-frame blocks across calls.
    const uint64_t blockStart = framesRendered_;
    uint32_t pos = 0;
    // Writes from pos up to end into both buffers at offset pos with stride 1. Targets at or
    // before pos are ignored, so an event never moves rendering backwards.
    auto renderTo = [&](uint32_t end) {
        if (end <= pos) return;
        fluid_synth_write_float(synth_, int(end - pos), left, int(pos), 1, right, int(pos), 1);
        pos = end;
    };
    for (const NodeEvent& e : events) {
        // The synth starts a note at the edge of its next internal block:
        // render up to the edge nearest the event's frame, then apply it.
        const uint64_t absolute = blockStart + std::min(e.frame, frames);
        // The position is rounded to the nearest multiple of kQuantum. Example: with blockStart
        // 1000 and frame 30, absolute is 1030, (1030+32)/64*64 gives edge 1024, and the target is
        // 24. With frame 60 in a 64-frame block, the edge is 1088, so the target is clamped to 64
        // and the event is applied at the block's end.
        const uint64_t edge = (absolute + kQuantum / 2) / kQuantum * kQuantum;
        // An edge that falls before this block, up to 32 frames back, gives a target of 0, and the
        // event is applied at the block's start.
        const uint64_t target = edge < blockStart ? 0 : std::min<uint64_t>(edge - blockStart, frames);
        renderTo(uint32_t(target));
        handleMessage(e.bytes, e.size);
    }
    // Renders whatever remains after the last event, or the whole block when there are no events.
    renderTo(frames);
    framesRendered_ = blockStart + frames;
}

void SamplerNode::silence()
{
    // Channel -1 addresses every channel.
    if (synth_) fluid_synth_all_sounds_off(synth_, -1);
}

int SamplerNode::activeVoices() const
{
    // A node without a synth reports 0 voices.
    return synth_ ? fluid_synth_get_active_voice_count(synth_) : 0;
}

} // namespace quillaro
