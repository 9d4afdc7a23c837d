/*
 * Forwards the sampler calls of the MIDI manager to one AudioGraph. Gain and program setters pass
 * straight to the graph. Each note or controller call builds a three-byte MIDI message for channel
 * 1 and hands it to the graph with its due time. start() stops the graph and then asks the client
 * source for a JACK client, so every start binds to whatever client the source returns at that
 * moment.
 */
#include "audio/AudioGraphSynth.h"

namespace quillaro {

AudioGraphSynth::AudioGraphSynth(AudioGraph::Options options, ClientSource client)
    : graph_(std::move(options)), client_(std::move(client)) {}

AudioGraphSynth::~AudioGraphSynth() { graph_.stop(); }

bool AudioGraphSynth::loadInstrument(int node, std::uint8_t bankMSB, std::uint8_t program) {
    return graph_.setProgram(node, bankMSB, program);
}

void AudioGraphSynth::setSamplerGain(int node, float decibels) { graph_.setSamplerGainDB(node, decibels); }

void AudioGraphSynth::setNodeVolume(int node, float volume) { graph_.setNodeGain(node, volume); }

void AudioGraphSynth::setMasterVolume(float volume) { graph_.setMasterGain(volume); }

void AudioGraphSynth::noteOn(int node, std::uint8_t note, std::uint8_t velocity, MIDIClock::time_point due) {
    // The status byte carries channel index 0, which is MIDI channel 1, the only channel a node is
    // played on.
    const std::uint8_t bytes[] = {0x90, note, velocity};
    graph_.sendMidi(node, bytes, sizeof bytes, due);
}

void AudioGraphSynth::noteOff(int node, std::uint8_t note, MIDIClock::time_point due) {
    const std::uint8_t bytes[] = {0x80, note, 0};
    graph_.sendMidi(node, bytes, sizeof bytes, due);
}

void AudioGraphSynth::controlChange(int node, std::uint8_t controller, std::uint8_t value,
                                    MIDIClock::time_point due) {
    const std::uint8_t bytes[] = {0xB0, controller, value};
    graph_.sendMidi(node, bytes, sizeof bytes, due);
}

bool AudioGraphSynth::start(std::string& error) {
    // Stopping first lets start() be called again when the internal sound must move to a new
    // server's client.
    graph_.stop();
    // An empty source yields no client, and the graph then runs on its own clock.
    const std::shared_ptr<JackClient> client = client_ ? client_() : nullptr;
    if (!graph_.start(client)) {
        error = "the audio graph is already running";
        return false;
    }
    // A server that is there but does not get the sound is a failure; without
    // one the graph runs on its clock until a server comes.
    if (client && client->isAlive() && !graph_.outputError().empty()) {
        error = graph_.outputError();
        return false;
    }
    return true;
}

void AudioGraphSynth::stop() { graph_.stop(); }

}  // namespace quillaro
