/*
 * Runs one pop-out window for the melody editor through a single controller object. The controller
 * makes the window on the first opening and gives it a new enlarged editor at every opening; the
 * window deletes the editor it held before. `isOpen` follows the window: it is set on opening and
 * cleared a turn of the event loop after the window's `closing` signal. `releaseEditor` hides the
 * window and drops its editor without deleting the window, and `destroyWindow` then deletes the
 * window itself.
 */
#include "ui/melody/MelodyEditorPopoutController.h"

#include "model/TimelineModel.h"
#include "ui/Palette.h"
#include "ui/melody/MelodyPatternEditorView.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

namespace quillaro {

MelodyEditorPopoutWindow::MelodyEditorPopoutWindow() : QWidget(nullptr, Qt::Window)
{
    setObjectName(QStringLiteral("MelodyEditorPopoutWindow"));
    setWindowTitle(QStringLiteral("主旋律/アドリブ 拡大エディター — Quillaro"));
    setMinimumSize(minimumWidth, minimumHeight);
    resize(defaultWidth, defaultHeight);
    setAutoFillBackground(true);
    QPalette background = darkPalette();
    background.setColor(QPalette::Window, colors::srgb(0.08, 0.08, 0.1));
    setPalette(background);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

void MelodyEditorPopoutWindow::setEditor(MelodyPatternEditorView* editor)
{
    // `editor_` is a QPointer, so an editor already deleted elsewhere reads as null here and the
    // delete does nothing. The old editor goes before the new one is added, so the layout holds at
    // most one editor.
    delete editor_.data();
    editor_ = editor;
    if (editor)
        layout()->addWidget(editor);
}

void MelodyEditorPopoutWindow::closeEvent(QCloseEvent* event)
{
    // Closing hides the window; it is kept for the next opening.
    QWidget::closeEvent(event);
    Q_EMIT closing();
}

MelodyEditorPopoutController& MelodyEditorPopoutController::shared()
{
    // Made on the first call; every later call returns the same object.
    static MelodyEditorPopoutController* controller = new MelodyEditorPopoutController;
    return *controller;
}

void MelodyEditorPopoutController::toggle(TimelineModel& timeline, FretboardModel& fretboard)
{
    // The visibility check matters because `isOpen` can still be true while the window is hidden.
    // In that case the call opens the window instead of closing it.
    if (isOpen.get() && window_ && window_->isVisible())
        close();
    else
        open(timeline, fretboard);
}

void MelodyEditorPopoutController::open(TimelineModel& timeline, FretboardModel& fretboard)
{
    const bool created = !window_;
    if (created) {
        window_ = new MelodyEditorPopoutWindow;
        connect(window_, &MelodyEditorPopoutWindow::closing, this, [this] {
            // The flag is cleared only on the next turn of the event loop, so it stays true while
            // the close is still being handled.
            QTimer::singleShot(0, this, [this] { isOpen.set(false); });
        });
    }
    // A new editor is built even when the window is already showing, and `setEditor` deletes the
    // one it replaces.
    auto* editor = new MelodyPatternEditorView(timeline, fretboard, true);
    window_->setEditor(editor);
    if (created) {
        // The window is centred only when it is first made, so later openings keep wherever it was
        // moved.
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            QRect frame = window_->frameGeometry();
            frame.moveCenter(screen->availableGeometry().center());
            window_->move(frame.topLeft());
        }
    }
    window_->show();
    window_->raise();
    window_->activateWindow();
    isOpen.set(true);
    if (created) {
        // Once the new window's grid has its height.
        QTimer::singleShot(newWindowScrollDelayMs, editor,
                           [&timeline] { timeline.editorMelodyScrollTrigger.set(Uuid::random()); });
    } else {
        timeline.editorMelodyScrollTrigger.set(Uuid::random());
    }
}

void MelodyEditorPopoutController::close()
{
    if (window_)
        window_->close();
}

void MelodyEditorPopoutController::releaseEditor()
{
    if (!window_)
        return;
    // `hide` does not send a close event, so `closing` is not emitted, and `isOpen` is cleared
    // directly instead.
    window_->hide();
    window_->setEditor(nullptr);
    isOpen.set(false);
}

void MelodyEditorPopoutController::destroyWindow()
{
    releaseEditor();
    // If no window was ever made, this deletes a null pointer and does nothing. After the delete
    // the QPointer reads null, so the next `open` builds a new window.
    delete window_.data();
}

} // namespace quillaro
