/*
 * Builds the window that edits a hosted instrument. The constructor first tries to embed the
 * instrument's own X11 editor in a native child widget and, when that fails, logs why and shows a
 * generic editor instead. Each generic control gets a setter that displays a value; a 250 ms timer
 * calls them all while the editor is visible, with refreshing_ set so that displayed values are
 * not sent back. The own editor is driven by an idle timer that updates its ports and closes the
 * window when asked. A user's close only hides the window; close() drops the callback and tears
 * the own editor down.
 */
#include "ui/AUEditorWindows.h"

#include "platform/lv2/Lv2PluginNode.h"
#include "platform/lv2/Lv2PluginUi.h"

#include <QApplication>
#include <QGuiApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QScreen>
#include <QScrollArea>
#include <QSlider>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

// Last: Xlib's macros would clash with Qt's names.
#include <QtGui/qguiapplication_platform.h>
#include <X11/Xlib.h>

namespace quillaro {

namespace {

// Slider positions run 0…1000, so t = position / 1000 is the fraction along the control's range.
constexpr int kSliderSteps = 1000;

// Slider position <-> value, logarithmic where the control asks for it.
double toValue(const Lv2PluginNode::Control& c, int position)
{
    // Linear case: position 500 on 0…10 gives 5.
    const double t = double(position) / kSliderSteps;
    // Logarithmic case: position 500 on 20…20000 gives 20 × 1000^0.5 ≈ 632.5, the geometric
    // midpoint.
    if (c.logarithmic) return c.minimum * std::pow(double(c.maximum) / c.minimum, t);
    return c.minimum + t * (c.maximum - c.minimum);
}

int toPosition(const Lv2PluginNode::Control& c, double value)
{
    // An empty or inverted range has no position to map to, so the slider stays at its start.
    if (c.maximum <= c.minimum) return 0;
    // The inverse of toValue: 632.5 on a logarithmic 20…20000 gives t ≈ 0.5, so position 500.
    double t = c.logarithmic ? std::log(value / c.minimum) / std::log(double(c.maximum) / c.minimum)
                             : (value - c.minimum) / (c.maximum - c.minimum);
    // A logarithmic value at or below zero, or a zero minimum, makes the logs give infinity or
    // NaN; such values show at position 0.
    if (!std::isfinite(t)) t = 0.0;
    // Values outside the range are pinned to the slider's ends before rounding.
    return int(std::lround(std::clamp(t, 0.0, 1.0) * kSliderSteps));
}

// The widget whose native window is the parent of an instrument's own
// editor; tells the editor when it changes size.
class PluginUiContainer : public QWidget {
public:
    explicit PluginUiContainer(QWidget* parent)
        : QWidget(parent)
    {
        // A native window of its own gives the editor an X window id to parent to;
        // WA_DontCreateNativeAncestors keeps the parent widgets from becoming native too.
        setAttribute(Qt::WA_NativeWindow);
        setAttribute(Qt::WA_DontCreateNativeAncestors);
    }
    std::function<void(QSize)> resized;

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        // The editor works in device pixels: a 400 × 300 widget at ratio 2 is passed on as 800 ×
        // 600.
        if (resized) resized(size() * devicePixelRatio());
        QWidget::resizeEvent(event);
    }
};

// Makes the X server know every window this application asked for, so that
// another connection (the editor's own) can use them.
void syncApplicationDisplay()
{
    // Only on X11 is the native interface present; XSync waits until the server has handled every
    // request, so the container's window exists before the editor's own connection refers to it.
    if (auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>())
        if (Display* display = x11->display()) XSync(display, False);
}

} // namespace

QSize editorContentSize(QSize preferred, QSize frame)
{
    // A side below 120 or 80 counts as no real size: preferred 0 × 0 with frame 640 × 480 gives
    // 640 × 480.
    if (preferred.width() >= 120 && preferred.height() >= 80) return preferred;
    if (frame.width() >= 120 && frame.height() >= 80) return frame;
    return {900, 620};
}

AUGenericEditor::AUGenericEditor(std::shared_ptr<Lv2PluginNode> node, QWidget* parent)
    : QWidget(parent)
    , node_(std::move(node))
{
    // One form row per input control; the widget is chosen by the control's flags: toggled first,
    // then integer with scale points, then integer, else a slider with a spin box.
    auto* form = new QFormLayout(this);
    const auto& controls = node_->controls();
    for (size_t i = 0; i < controls.size(); ++i) {
        const auto& c = controls[i];
        const float current = node_->controlValue(i);
        // Every widget sends through this lambda, which does nothing while refreshing_ is set, so
        // values shown by a setter are not written back to the instrument.
        auto send = [this, i](double value) {
            if (!refreshing_) node_->setControlValue(i, float(value));
        };
        auto* label = new QLabel(QString::fromStdString(c.name), this);
        if (c.toggled) {
            auto* box = new QCheckBox(this);
            // A check box sends the ends of the range: maximum when on, minimum when off.
            connect(box, &QCheckBox::toggled, this, [send, c](bool on) { send(on ? c.maximum : c.minimum); });
            // Any value above zero shows as checked.
            setters_.push_back([box](float v) { box->setChecked(v > 0.0f); });
            form->addRow(label, box);
        } else if (!c.scalePoints.empty() && c.integer) {
            auto* list = new QComboBox(this);
            for (const auto& [text, value] : c.scalePoints) list->addItem(QString::fromStdString(text), value);
            // activated fires only on a choice by the user, so setCurrentIndex in the setter sends
            // nothing; each item's data is its scale point's value.
            connect(list, &QComboBox::activated, this,
                    [send, list](int index) { send(list->itemData(index).toDouble()); });
            setters_.push_back([list](float v) {
                const int at = list->findData(double(v));
                // A value that matches no scale point leaves the selection as it is.
                if (at >= 0) list->setCurrentIndex(at);
            });
            form->addRow(label, list);
        } else if (c.integer) {
            auto* spin = new QSpinBox(this);
            // The spin box holds only whole numbers inside the range: 0.5…9.5 gives 1…9.
            spin->setRange(int(std::ceil(c.minimum)), int(std::floor(c.maximum)));
            connect(spin, &QSpinBox::valueChanged, this, [send](int v) { send(v); });
            setters_.push_back([spin](float v) { spin->setValue(int(std::lround(v))); });
            form->addRow(label, spin);
        } else {
            auto* row = new QWidget(this);
            auto* layout = new QHBoxLayout(row);
            layout->setContentsMargins(0, 0, 0, 0);
            auto* slider = new QSlider(Qt::Horizontal, row);
            slider->setRange(0, kSliderSteps);
            slider->setMinimumWidth(220);
            auto* spin = new QDoubleSpinBox(row);
            spin->setRange(c.minimum, c.maximum);
            spin->setDecimals(3);
            // One arrow-key step is a hundredth of the range.
            spin->setSingleStep((c.maximum - c.minimum) / 100.0);
            layout->addWidget(slider, 1);
            layout->addWidget(spin);
            // Slider and spin box mirror each other; the blocker keeps the mirrored widget from
            // sending again, so each move sends once. While refreshing_, the setter moves both
            // widgets itself.
            connect(slider, &QSlider::valueChanged, this, [this, c, spin, send](int position) {
                const double v = toValue(c, position);
                if (!refreshing_) {
                    const QSignalBlocker block(spin);
                    spin->setValue(v);
                }
                send(v);
            });
            connect(spin, &QDoubleSpinBox::valueChanged, this, [this, c, slider, send](double v) {
                if (!refreshing_) {
                    const QSignalBlocker block(slider);
                    slider->setValue(toPosition(c, v));
                }
                send(v);
            });
            setters_.push_back([c, slider, spin](float v) {
                slider->setValue(toPosition(c, v));
                spin->setValue(v);
            });
            form->addRow(label, row);
        }
        // Each row shows the instrument's value at once; refreshing_ keeps this first display from
        // being sent back.
        refreshing_ = true;
        setters_.back()(current);
        refreshing_ = false;
    }
    // Started only in showEvent, so a hidden editor does not poll.
    refreshTimer_ = new QTimer(this);
    refreshTimer_->setInterval(250);
    connect(refreshTimer_, &QTimer::timeout, this, &AUGenericEditor::refresh);
}

void AUGenericEditor::refresh()
{
    refreshing_ = true;
    // The constructor pushes exactly one setter per control, in the node's order, so index i names
    // the same control on both sides.
    for (size_t i = 0; i < setters_.size(); ++i) setters_[i](node_->controlValue(i));
    refreshing_ = false;
}

void AUGenericEditor::showEvent(QShowEvent* event)
{
    // Shows the current values at once instead of after the first 250 ms tick.
    refresh();
    refreshTimer_->start();
    QWidget::showEvent(event);
}

void AUGenericEditor::hideEvent(QHideEvent* event)
{
    refreshTimer_->stop();
    QWidget::hideEvent(event);
}

AUPluginEditorWindow::AUPluginEditorWindow(std::shared_ptr<HostedInstrumentUnit> unit, const QString& title)
    : QWidget(nullptr, Qt::Window)
    , unit_(std::move(unit))
{
    setWindowTitle(title);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    std::string reason;
    // Any failure to embed falls back to the generic editor, with the reason in the host log.
    if (!showOwnEditor(&reason)) {
        AUPluginHostHelper::shared().logAU("openEditorWindow(" + unit_->node()->name()
                                           + "): own editor not shown (" + reason + "); generic editor");
        showGenericEditor();
    }
}

// Runs before the base class deletes the child widgets, so the own editor goes while the native
// window it is parented to still exists.
AUPluginEditorWindow::~AUPluginEditorWindow() { tearDownOwnEditor(); }

bool AUPluginEditorWindow::showOwnEditor(std::string* reason)
{
    const auto& node = unit_->node();
    // The instrument must have an X11 editor and the display must be X11; either failure sets
    // reason and leaves the window untouched.
    if (!Lv2PluginUi::findX11Ui(node->uri(), reason)) return false;
    if (QGuiApplication::platformName() != "xcb") {
        *reason = "the display is not X11";
        return false;
    }
    auto* container = new PluginUiContainer(this);
    // winId() creates the container's native window now, so the editor has a parent id.
    const WId parent = container->winId();
    syncApplicationDisplay();
    const qreal ratio = container->devicePixelRatio();
    // Sizes asked for while being created are taken from requestedWidth/Height below.
    pluginUi_ = Lv2PluginUi::create(
        node, parent,
        [this, ratio](int width, int height) {
            // The editor reports device pixels; dividing by the ratio taken at creation gives the
            // window's logical size.
            if (pluginUi_) resizeToContent(QSize(width, height) / ratio);
        },
        reason);
    if (!pluginUi_) {
        // A failed attempt leaves no empty native widget behind before the generic editor is
        // added.
        delete container;
        return false;
    }
    container_ = container;
    layout()->addWidget(container_);
    const auto [w, h] = pluginUi_->windowSize();
    // Requested 0 × 0 with a window of 800 × 600 at ratio 2 gives a content size of 400 × 300.
    resizeToContent(editorContentSize(QSize(pluginUi_->requestedWidth(), pluginUi_->requestedHeight()), QSize(w, h))
                    / ratio);
    // From here on, each resize of the container is passed on to the editor in device pixels.
    container->resized = [this](QSize size) {
        if (pluginUi_) pluginUi_->resize(size.width(), size.height());
    };
    // This timer is started by showEvent, only while an own editor exists.
    idleTimer_ = new QTimer(this);
    idleTimer_->setInterval(int(1000 / Lv2PluginUi::kUpdateRate));
    connect(idleTimer_, &QTimer::timeout, this, [this] {
        if (!pluginUi_) return;
        pluginUi_->updatePorts();
        // QWidget::close, not this class's close(): the window goes through closeEvent and is only
        // hidden, keeping the editor for the next request.
        if (!pluginUi_->idle()) QWidget::close(); // the editor asks to be closed
    });
    return true;
}

void AUPluginEditorWindow::showGenericEditor()
{
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    editor_ = new AUGenericEditor(unit_->node(), scroll);
    scroll->setWidget(editor_);
    layout()->addWidget(scroll);
    // The hint plus 24 pixels each way is the preferred size; a hint under 96 × 56 falls back to
    // the editor's current size or 900 × 620.
    const QSize hint = editor_->sizeHint() + QSize(24, 24);
    resizeToContent(editorContentSize(hint, editor_->size()));
}

void AUPluginEditorWindow::resizeToContent(QSize content)
{
    // A size with a negative side is not valid and is ignored, as is the size the window already
    // has.
    if (content.isValid() && content != size()) resize(content);
}

void AUPluginEditorWindow::tearDownOwnEditor()
{
    // The timer stops before the editor goes, so no tick reaches it; a second call finds nothing
    // more to do.
    if (idleTimer_) idleTimer_->stop();
    pluginUi_.reset();
}

void AUPluginEditorWindow::showEvent(QShowEvent* event)
{
    // After close() pluginUi_ is null, so showing the window again starts no timer.
    if (idleTimer_ && pluginUi_) idleTimer_->start();
    QWidget::showEvent(event);
}

void AUPluginEditorWindow::hideEvent(QHideEvent* event)
{
    if (idleTimer_) idleTimer_->stop();
    QWidget::hideEvent(event);
}

void AUPluginEditorWindow::notify()
{
    if (changed_) changed_();
}

void AUPluginEditorWindow::changeEvent(QEvent* event)
{
    // Losing the focus while still on screen counts as a possible change; a deactivation that
    // comes with hiding does not notify here.
    if (event->type() == QEvent::ActivationChange && !isActiveWindow() && isVisible()) notify();
    QWidget::changeEvent(event);
}

void AUPluginEditorWindow::closeEvent(QCloseEvent* event)
{
    notify();
    // Hidden, kept for the next request. Not closed: that would destroy the
    // native windows, and with them the instrument's own editor window.
    event->ignore();
    // The window stays alive for the next request; only close() tears the own editor down.
    hide();
}

void AUPluginEditorWindow::close()
{
    // Cleared first, so neither the hide below nor any later event calls back.
    changed_ = nullptr;
    tearDownOwnEditor();
    hide();
}

namespace {

void bringToFront(QWidget* window)
{
    window->show();
    window->raise();
    window->activateWindow();
}

} // namespace

void installAUEditorWindows()
{
    AUPluginHostHelper::shared().setEditorOpener([](std::shared_ptr<HostedInstrumentUnit> unit,
                                                    const std::string& title,
                                                    std::shared_ptr<AUEditorWindow> existing,
                                                    AUPluginHostHelper::WindowCreated created,
                                                    std::function<void()> changed) {
        // An existing window is reused: retitled, brought to the front and reported once through
        // changed; its earlier callback stays installed.
        if (auto* window = dynamic_cast<AUPluginEditorWindow*>(existing.get())) {
            window->setWindowTitle(QString::fromStdString(title));
            bringToFront(window);
            if (changed) changed();
            return;
        }
        // With no window to reuse and no unit there is nothing to show.
        if (!unit) return;
        // Deleted later by the event loop when the last owner lets go.
        std::shared_ptr<AUPluginEditorWindow> window(
            new AUPluginEditorWindow(std::move(unit), QString::fromStdString(title)),
            [](AUPluginEditorWindow* w) { w->deleteLater(); });
        // Centres the window's frame on the primary screen's free area; without a screen Qt's own
        // placement stands.
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            QRect frame = window->frameGeometry();
            frame.moveCenter(screen->availableGeometry().center());
            window->move(frame.topLeft());
        }
        window->setStatePossiblyChanged(changed);
        bringToFront(window.get());
        // created receives the shared owner; the window lives as long as someone holds it.
        if (created) created(window);
        if (changed) changed();
    });
}

} // namespace quillaro
