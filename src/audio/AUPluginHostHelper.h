#pragma once

// The plug-in operations of the sound engine: discovery of the installed
// instruments, instantiation, state capture and restore, the host log and
// the editor windows. No state of its own besides the loading thread; one
// process-wide instance.

#include "audio/HostedInstrument.h"
#include "core/AUPluginDescriptor.h"
#include "platform/SerialQueue.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quillaro {

// An instrument's editor window as the sound engine keeps it; the window
// itself belongs to the user interface.
class AUEditorWindow {
public:
    virtual ~AUEditorWindow() = default;
    // Takes the window off the screen for good.
    virtual void close() = 0;
};

class AUPluginHostHelper {
public:
    static constexpr std::size_t kMaxStateBytes = 64u << 20; // 67,108,864

    static AUPluginHostHelper& shared();

    // Installed instruments, sorted by maker and name (any thread).
    std::vector<AUPluginDescriptor> discoverInstrumentPlugins() const;
    bool isPluginInstalled(const AUPluginDescriptor& descriptor) const;

    // Creates the instrument on the loading thread; `completion` runs there
    // with the unit or an error text.
    using Instantiation = std::variant<std::shared_ptr<HostedInstrumentUnit>, std::string>;
    void instantiateInstrument(const AUPluginDescriptor& descriptor, double sampleRate,
                               std::function<void(Instantiation)> completion);

    // The instrument's state as base64 text of its Turtle form; nullopt when
    // none could be captured or it is over kMaxStateBytes.
    std::optional<std::string> captureEncodedState(HostedInstrumentUnit& unit, const std::string& pluginName);
    // True when a state was applied.
    bool restoreEncodedState(const std::optional<std::string>& base64, HostedInstrumentUnit& unit,
                             const std::string& pluginName);
    // Base64 of `state`, or nullopt with the console line when it holds more
    // than `limit` bytes.
    static std::optional<std::string> encodeState(std::string_view state, std::size_t limit = kMaxStateBytes);

    // A line in the host log (HostLog::shared()).
    void logAU(const std::string& message);

    // Editor windows: the user interface provides the opener.
    using WindowCreated = std::function<void(std::shared_ptr<AUEditorWindow>)>;
    using EditorOpener =
        std::function<void(std::shared_ptr<HostedInstrumentUnit> unit, const std::string& title,
                           std::shared_ptr<AUEditorWindow> existingWindow, WindowCreated onWindowCreated,
                           std::function<void()> onStatePossiblyChanged)>;
    void setEditorOpener(EditorOpener opener);
    // Any thread; the work runs on the main queue. Without an opener
    // (no user interface), nothing happens.
    void openEditorWindow(std::shared_ptr<HostedInstrumentUnit> unit, const std::string& title,
                          std::shared_ptr<AUEditorWindow> existingWindow, WindowCreated onWindowCreated,
                          std::function<void()> onStatePossiblyChanged);

private:
    AUPluginHostHelper();

    SerialQueue loadQueue_;
    std::mutex openerMutex_;
    EditorOpener opener_;
};

} // namespace quillaro
