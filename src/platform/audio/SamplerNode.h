#pragma once

#include "platform/audio/AudioNode.h"
#include "platform/audio/SharedSoundFont.h"

#include <cstdint>
#include <string>

typedef struct _fluid_hashtable_t fluid_settings_t;
typedef struct _fluid_synth_t fluid_synth_t;

namespace quillaro {

// A General MIDI sampler: one FluidSynth synth without an audio driver,
// rendered by the graph. It plays every message on its one instrument,
// whatever the message's channel.
//
// Banks follow the General MIDI 2 convention of the callers: bank MSB 120
// selects the drum kits (SoundFont bank 128, channel in drum mode), any other
// MSB (121 is the melodic bank) the melodic bank 0 of the SoundFont. Bank
// select controllers (0 and 32) are taken by the node and applied at the next
// program change; controller 123 stops notes (with release), 120 cuts every
// sound.
class SamplerNode : public AudioNode {
public:
    // Plays `soundFont` (null: none yet, the node stays silent until one is
    // attached; its synth is made only then, as making one takes tens of
    // milliseconds).
    SamplerNode(double sampleRate, SharedSoundFont::Handle soundFont);
    ~SamplerNode() override;
    SamplerNode(const SamplerNode&) = delete;
    SamplerNode& operator=(const SamplerNode&) = delete;

    bool hasSoundFont() const { return soundFontId_ >= 0; }
    // Whether FluidSynth renders at `sampleRate`.
    static bool supportsSampleRate(double sampleRate);
    // Renders at `sampleRate` from now on: a node with a SoundFont gets a new
    // synth with the same SoundFont and program (sounding notes end). Not
    // while another thread renders or prepares the node; false when the rate
    // is not supported (nothing changes) or the new synth could not be made
    // (the node is then silent).
    bool setSampleRate(double sampleRate);
    // Makes the synth the next attachSoundFont takes, so that the attach
    // itself is short. Any thread, also while another renders the node, but
    // not during an attach.
    void prepareSynth();
    // Gives a node without a SoundFont its SoundFont and selects the program
    // last asked for. Not while another thread renders the node.
    bool attachSoundFont(SharedSoundFont::Handle soundFont);
    // Name of the instrument selected now ("" without one). Not while the
    // graph runs.
    std::string presetName() const;

    // Selects an instrument; false (nothing changed) when the SoundFont has no
    // such preset. Without a SoundFont the choice is kept for attachSoundFont
    // (and false returned). Called on the audio thread through process(), or directly
    // while the graph is not running.
    bool selectProgram(uint8_t bankMSB, uint8_t program);

    void process(std::span<const NodeEvent> events, float* left, float* right,
                 uint32_t frames) override;
    void silence() override;
    int activeVoices() const override;

    // Handles one channel message immediately.
    void handleMessage(const uint8_t* bytes, size_t size);

    // FluidSynth renders in blocks of this many frames and starts notes at
    // their edges; process() applies an event at the edge nearest its frame.
    static constexpr uint32_t kQuantum = 64;

private:
    struct Synth {
        fluid_settings_t* settings = nullptr;
        fluid_synth_t* synth = nullptr;
    };
    static void release(Synth& synth);

    double sampleRate_;
    SharedSoundFont::Handle soundFont_;
    // Rendered by the graph once it has a SoundFont, never before.
    fluid_settings_t* settings_ = nullptr;
    fluid_synth_t* synth_ = nullptr;
    // Made by prepareSynth, taken by attachSoundFont.
    Synth prepared_;
    int soundFontId_ = -1;
    uint8_t bankMSB_ = 121; // from controller 0, for the next program change
    // The program selected last, or asked for before a SoundFont was attached.
    int wantedBankMSB_ = -1;
    int wantedProgram_ = -1;
    bool drums_ = false;
    uint64_t framesRendered_ = 0;
};

} // namespace quillaro
