#pragma once

// Editor windows of hosted instruments: one window per track showing the
// instrument's own X11 editor where it has one and the display is X11, else
// a generic editor built from its input controls (with a host-log line
// saying why). Windows are kept when the user closes them and shown again on
// the next request.

#include "audio/AUPluginHostHelper.h"

#include <QSize>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QTimer;

namespace quillaro {

class Lv2PluginNode;
class Lv2PluginUi;

// The content size of an editor window: the preferred size when it is at
// least 120 × 80, else the view's frame size when that is, else 900 × 620.
QSize editorContentSize(QSize preferred, QSize frame);

// Sliders, spin boxes, check boxes and lists for the input controls of one
// instrument. Changes are sent to the audio thread through the instrument's
// control ring; values changed elsewhere (a restored state) are picked up
// while the editor is visible.
class AUGenericEditor : public QWidget {
    Q_OBJECT
public:
    explicit AUGenericEditor(std::shared_ptr<Lv2PluginNode> node, QWidget* parent = nullptr);

    // Shows the instrument's current values.
    void refresh();
    int controlCount() const { return int(setters_.size()); }

private:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

    std::shared_ptr<Lv2PluginNode> node_;
    std::vector<std::function<void(float)>> setters_; // per control: shows a value
    QTimer* refreshTimer_ = nullptr;
    bool refreshing_ = false;
};

class AUPluginEditorWindow : public QWidget, public AUEditorWindow {
    Q_OBJECT
public:
    AUPluginEditorWindow(std::shared_ptr<HostedInstrumentUnit> unit, const QString& title);
    ~AUPluginEditorWindow() override;

    // The generic editor; nullptr while the instrument's own editor is shown.
    AUGenericEditor* editor() const { return editor_; }
    // The instrument's own editor and the widget whose native window holds
    // it; nullptr when the generic editor is shown or after close().
    Lv2PluginUi* pluginUi() const { return pluginUi_.get(); }
    QWidget* pluginUiContainer() const { return container_; }
    // Called when the window appears, loses the focus or is closed by the user.
    void setStatePossiblyChanged(std::function<void()> changed) { changed_ = std::move(changed); }

    // AUEditorWindow: off the screen for good, no more callbacks; the
    // instrument's own editor is cleaned up here.
    void close() override;

private:
    // Embeds the instrument's own editor; false and the reason when it cannot.
    bool showOwnEditor(std::string* reason);
    void showGenericEditor();
    void resizeToContent(QSize content);
    void tearDownOwnEditor();
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void notify();

    std::shared_ptr<HostedInstrumentUnit> unit_;
    AUGenericEditor* editor_ = nullptr;
    std::unique_ptr<Lv2PluginUi> pluginUi_; // goes before unit_ lets go of the instance
    QWidget* container_ = nullptr;
    QTimer* idleTimer_ = nullptr;
    std::function<void()> changed_;
};

// Registers the window opener with the plug-in host (main thread, once the
// application object exists).
void installAUEditorWindows();

} // namespace quillaro
