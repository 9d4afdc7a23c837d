#pragma once

// Helpers of the audio export tests: reading WAV files back, encoder stand-ins
// written as shell scripts, and the timeline and dialogs the exporter talks to.

#include "core/TempFolder.h"
#include "model/AudioExporter.h"

#include <QCoreApplication>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace quillaro::test {

// A 16-bit stereo WAV file as read back: its rate and its samples in -1…1.
struct WavFile {
    uint32_t sampleRate = 0;
    uint16_t channels = 0;
    uint16_t bitsPerSample = 0;
    uint32_t dataBytes = 0;
    std::vector<float> left, right;

    size_t frames() const { return left.size(); }
    float peak(size_t from = 0, size_t to = SIZE_MAX) const
    {
        float p = 0;
        for (size_t i = from; i < std::min(to, left.size()); ++i)
            p = std::max({p, std::abs(left[i]), std::abs(right[i])});
        return p;
    }
    // The first frame louder than `threshold`, or -1.
    int64_t onset(float threshold, size_t from = 0) const
    {
        for (size_t i = from; i < left.size(); ++i)
            if (std::abs(left[i]) > threshold || std::abs(right[i]) > threshold) return int64_t(i);
        return -1;
    }
};

inline std::optional<WavFile> readWav(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() < 44) return std::nullopt;
    auto u16 = [&](size_t at) { return uint16_t(bytes[at] | (bytes[at + 1] << 8)); };
    auto u32 = [&](size_t at) { return uint32_t(u16(at) | (uint32_t(u16(at + 2)) << 16)); };
    WavFile wav;
    wav.channels = u16(22);
    wav.sampleRate = u32(24);
    wav.bitsPerSample = u16(34);
    wav.dataBytes = u32(40);
    const size_t frames = std::min<size_t>(wav.dataBytes, bytes.size() - 44) / 4;
    for (size_t f = 0; f < frames; ++f) {
        wav.left.push_back(int16_t(u16(44 + f * 4)) / 32767.0f);
        wav.right.push_back(int16_t(u16(44 + f * 4 + 2)) / 32767.0f);
    }
    return wav;
}

// An executable shell script standing in for an encoder.
inline std::string writeScript(const TempFolder& folder, const std::string& name, const std::string& body)
{
    const auto path = folder / name;
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path.string();
}

// Runs the main queue until `done` holds or `seconds` pass.
inline bool waitUntil(const std::function<bool()>& done, double seconds = 30)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

class FakeTimeline : public AudioExportTimeline {
public:
    Song song;
    std::vector<std::string> statusMessages;
    int stops = 0;

    Song exportSong() const override { return song; }
    void stopForExport() override { ++stops; }
    void setStatusMessage(const std::string& text) override { statusMessages.push_back(text); }
};

// Records alerts and panels; answers a panel with `answer` at once unless
// `holdPanels` is set (then the callbacks wait in `heldPanels`).
class FakePresenter : public AudioExportPresenter {
public:
    struct Alert {
        std::string title, message;
    };
    std::vector<Alert> alerts;
    std::vector<SavePanel> panels;
    std::optional<std::string> answer;
    bool holdPanels = false;
    std::vector<std::function<void(std::optional<std::string>)>> heldPanels;

    void showAlert(const std::string& title, const std::string& message) override { alerts.push_back({title, message}); }
    void presentSavePanel(const SavePanel& panel, std::function<void(std::optional<std::string>)> done) override
    {
        panels.push_back(panel);
        if (holdPanels)
            heldPanels.push_back(std::move(done));
        else
            done(answer);
    }
};

} // namespace quillaro::test
