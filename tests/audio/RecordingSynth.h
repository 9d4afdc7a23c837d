#pragma once

// An internal synth for tests that records every call, so the tests can see
// which sampler loaded what and which node played which note.

#include "audio/InternalSynth.h"

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace quillaro::testing {

class RecordingSynth final : public InternalSynth {
public:
    struct Call {
        std::string kind;  // "load", "gain", "volume", "master", "on", "off", "cc", "start", "stop"
        int node = -1;
        int a = 0, b = 0;
        float value = 0;
        MIDIClock::time_point due{};
    };

    explicit RecordingSynth(bool soundBank = true) : soundBank_(soundBank) {}

    // Runs at each start of the output (set before the manager is made).
    std::function<void()> onStart;

    bool hasSoundBank() const override { return soundBank_; }
    bool loadInstrument(int node, std::uint8_t bankMSB, std::uint8_t program) override {
        add({"load", node, bankMSB, program});
        return true;
    }
    void setSamplerGain(int node, float dB) override { add({"gain", node, 0, 0, dB}); }
    void setNodeVolume(int node, float v) override { add({"volume", node, 0, 0, v}); }
    void setMasterVolume(float v) override { add({"master", -1, 0, 0, v}); }
    void noteOn(int node, std::uint8_t n, std::uint8_t v, MIDIClock::time_point due) override {
        add({"on", node, n, v, 0, due});
    }
    void noteOff(int node, std::uint8_t n, MIDIClock::time_point due) override { add({"off", node, n, 0, 0, due}); }
    void controlChange(int node, std::uint8_t cc, std::uint8_t v, MIDIClock::time_point due) override {
        add({"cc", node, cc, v, 0, due});
    }
    bool start(std::string&) override {
        add({"start"});
        if (onStart) onStart();
        return true;
    }
    void stop() override { add({"stop"}); }

    std::vector<Call> calls(const std::string& kind = {}) const {
        std::lock_guard lock(mutex_);
        std::vector<Call> out;
        for (const auto& c : calls_)
            if (kind.empty() || c.kind == kind) out.push_back(c);
        return out;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        calls_.clear();
    }

private:
    void add(Call c) {
        std::lock_guard lock(mutex_);
        calls_.push_back(std::move(c));
    }
    bool soundBank_;
    mutable std::mutex mutex_;
    std::vector<Call> calls_;
};

}  // namespace quillaro::testing
