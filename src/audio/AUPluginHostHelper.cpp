/*
 * Hosts LV2 instrument plugins behind plugin descriptors. Lookup and discovery go through
 * Lv2World, and instantiation runs on a serial load queue that hands its result to a completion.
 * Plugin state is saved and restored as base64. Editor windows open through an opener installed
 * from outside; it is kept under a mutex, copied out before use, and called from a task posted to
 * the main queue. The state functions log each outcome to HostLog.
 */
#include "audio/AUPluginHostHelper.h"

#include "platform/AUPluginCatalogue.h"
#include "platform/HostLog.h"
#include "platform/MainQueue.h"
#include "platform/lv2/Lv2World.h"

#include <QByteArray>

#include <cstdio>

namespace quillaro {

AUPluginHostHelper& AUPluginHostHelper::shared()
{
    // Never deleted, so it stays valid through process exit.
    static AUPluginHostHelper* instance = new AUPluginHostHelper(); // lives for the process
    return *instance;
}

AUPluginHostHelper::AUPluginHostHelper()
    : loadQueue_("org.quillaro.Quillaro.pluginLoad")
{
}

std::vector<AUPluginDescriptor> AUPluginHostHelper::discoverInstrumentPlugins() const
{
    std::vector<AUPluginDescriptor> plugins;
    // Collects each instrument's descriptor, then orders them with sortAUPlugins.
    for (auto& info : Lv2World::shared().instrumentPlugins()) plugins.push_back(std::move(info.descriptor));
    sortAUPlugins(plugins);
    return plugins;
}

bool AUPluginHostHelper::isPluginInstalled(const AUPluginDescriptor& descriptor) const
{
    // Installed means Lv2World finds an instrument matching the descriptor's component
    // description.
    return Lv2World::shared().findInstrument(descriptor.audioComponentDescription()).has_value();
}

void AUPluginHostHelper::instantiateInstrument(const AUPluginDescriptor& descriptor, double sampleRate,
                                               std::function<void(Instantiation)> completion)
{
    // Everything the task needs is captured by value or moved in. The completion is called on the
    // load queue's thread, with an error string or a hosted unit.
    loadQueue_.async([descriptor, sampleRate, completion = std::move(completion)] {
        const auto info = Lv2World::shared().findInstrument(descriptor.audioComponentDescription());
        std::string error;
        std::shared_ptr<Lv2PluginNode> node;
        // When no instrument matches, node stays null and error stays empty, so the message has no
        // detail in parentheses.
        if (info) node = Lv2PluginNode::create(info->uri, sampleRate, &error);
        if (!node) {
            const std::string failure = "LV2プラグイン「" + descriptor.name + "」のインスタンス化に失敗しました";
            completion(error.empty() ? failure : failure + "（" + error + "）");
            return;
        }
        completion(std::make_shared<HostedInstrumentUnit>(std::move(node)));
    });
}

std::optional<std::string> AUPluginHostHelper::encodeState(std::string_view state, std::size_t limit)
{
    // State larger than limit is not encoded, and the caller gets nullopt. An empty state encodes
    // as an empty string, which restoreEncodedState rejects.
    if (state.size() > limit) {
        std::fprintf(stderr, "[AUPluginHost] State exceeded 64MB limit (%zu bytes); skipping inline save\n",
                     state.size());
        return std::nullopt;
    }
    // fromRawData wraps the view's bytes in place; toBase64 builds the encoded array that is
    // returned.
    const QByteArray encoded =
        QByteArray::fromRawData(state.data(), qsizetype(state.size())).toBase64(QByteArray::Base64Encoding);
    return encoded.toStdString();
}

std::optional<std::string> AUPluginHostHelper::captureEncodedState(HostedInstrumentUnit& unit,
                                                                   const std::string& pluginName)
{
    const std::string prefix = "captureEncodedState(" + pluginName + "): ";
    std::string error;
    const auto state = unit.node()->saveState(&error);
    // Both failures (no state, or too large to encode) reach the FAILED log and give nullopt. Only
    // success returns early.
    if (!state) {
        logAU(prefix + "LV2 state unavailable: " + error);
    } else if (auto text = encodeState(*state)) {
        logAU(prefix + "LV2 state OK (" + std::to_string(text->size()) + " b64 chars)");
        return text;
    }
    logAU(prefix + "FAILED (no state captured)");
    return std::nullopt;
}

bool AUPluginHostHelper::restoreEncodedState(const std::optional<std::string>& base64, HostedInstrumentUnit& unit,
                                             const std::string& pluginName)
{
    const std::string prefix = "restoreEncodedState(" + pluginName + "): ";
    QByteArray bytes;
    // A missing or empty string is rejected without decoding.
    bool valid = base64 && !base64->empty();
    if (valid) {
        auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromStdString(*base64),
                                                      QByteArray::AbortOnBase64DecodingErrors);
        // AbortOnBase64DecodingErrors makes any invalid character a non-Ok status. An empty decode
        // also counts as invalid.
        valid = decoded.decodingStatus == QByteArray::Base64DecodingStatus::Ok && !decoded.decoded.isEmpty();
        bytes = std::move(decoded.decoded);
    }
    if (!valid) {
        logAU(prefix + "empty or invalid base64");
        return false;
    }
    std::string error;
    // The node gets the decoded bytes; on failure it fills error, which is logged with the byte
    // count.
    if (!unit.node()->restoreState(bytes.toStdString(), &error)) {
        logAU(prefix + "LV2 state decode failed (" + std::to_string(bytes.size()) + " bytes): " + error);
        return false;
    }
    logAU(prefix + "LV2 state restore OK (" + std::to_string(bytes.size()) + " bytes)");
    return true;
}

void AUPluginHostHelper::logAU(const std::string& message) { HostLog::shared().log(message); }

// Guarded because openEditorWindow reads the opener under the same mutex.
void AUPluginHostHelper::setEditorOpener(EditorOpener opener)
{
    std::lock_guard lock(openerMutex_);
    opener_ = std::move(opener);
}

void AUPluginHostHelper::openEditorWindow(std::shared_ptr<HostedInstrumentUnit> unit, const std::string& title,
                                          std::shared_ptr<AUEditorWindow> existingWindow,
                                          WindowCreated onWindowCreated,
                                          std::function<void()> onStatePossiblyChanged)
{
    // Copied under the lock and used outside it, so a later setEditorOpener does not affect this
    // call.
    EditorOpener opener;
    {
        std::lock_guard lock(openerMutex_);
        opener = opener_;
    }
    // Without an opener nothing opens, and neither callback is ever called.
    if (!opener) return;
    // The opener runs later on the main queue, with the unit, window and callbacks moved into the
    // task.
    MainQueue::post([opener, unit = std::move(unit), title, existingWindow = std::move(existingWindow),
                     created = std::move(onWindowCreated), changed = std::move(onStatePossiblyChanged)] {
        opener(unit, title, existingWindow, created, changed);
    });
}

} // namespace quillaro
