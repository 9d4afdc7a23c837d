/*
 * Routes application-wide key presses to a TimelineModel. The filter installs itself on the
 * application object for its lifetime. For each key press it gathers the key facts and the focus
 * and dialog context, and lets the model decide. Keys are consumed unless the model answers
 * PassOn, and focus is cleared when the model toggles playback. installForNewTimelines registers a
 * factory so each new model gets its own filter.
 */
#include "model/TimelineModel.h"
#include "ui/TimelineKeyFilter.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace quillaro {

namespace {

// True only for widgets that accept typing: writable line, text and spin editors, and editable
// combo boxes. Everything else, including null, is false.
bool editsText(const QWidget* widget)
{
    if (!widget)
        return false;
    if (const auto* line = qobject_cast<const QLineEdit*>(widget))
        return !line->isReadOnly();
    if (const auto* text = qobject_cast<const QTextEdit*>(widget))
        return !text->isReadOnly();
    if (const auto* plain = qobject_cast<const QPlainTextEdit*>(widget))
        return !plain->isReadOnly();
    if (const auto* spin = qobject_cast<const QAbstractSpinBox*>(widget))
        return !spin->isReadOnly();
    // A non-editable combo box only selects from a list, so it does not count as typing.
    if (const auto* combo = qobject_cast<const QComboBox*>(widget))
        return combo->isEditable();
    return false;
}

} // namespace

TimelineKeyFilter::TimelineKeyFilter(TimelineModel& model) : model_(&model)
{
    // Installed on the application object, so it sees key presses for every window before their
    // widgets do.
    if (QCoreApplication* app = QCoreApplication::instance())
        app->installEventFilter(this);
}

TimelineKeyFilter::~TimelineKeyFilter()
{
    if (QCoreApplication* app = QCoreApplication::instance())
        app->removeEventFilter(this);
}

void TimelineKeyFilter::installForNewTimelines()
{
    TimelineModel::setKeyMonitorFactory(
        [](TimelineModel& model) -> std::unique_ptr<QObject> { return std::make_unique<TimelineKeyFilter>(model); });
}

bool TimelineKeyFilter::eventFilter(QObject* watched, QEvent* event)
{
    // QPointer becomes null once the model is destroyed, after which every event passes through.
    if (event->type() != QEvent::KeyPress || !model_)
        return QObject::eventFilter(watched, event);
    const auto* key = static_cast<const QKeyEvent*>(event);

    KeyShortcutEvent facts;
    facts.isSpaceKey = key->key() == Qt::Key_Space;
    facts.isReturnKey = key->key() == Qt::Key_Return;
    facts.isKeypadEnter = key->key() == Qt::Key_Enter;
    facts.text = key->text().toStdString();
    // Any of Control, Alt or Meta sets this flag; Shift alone does not.
    facts.commandOptionOrControl =
        (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) != 0;

    KeyShortcutContext context;
    // Modal and file dialogs are reported so the model can leave keys to them.
    context.modalDialogOpen = QApplication::activeModalWidget() != nullptr;
    context.fileDialogIsActive = qobject_cast<QFileDialog*>(QApplication::activeWindow()) != nullptr;
    context.textEditorFocused = editsText(QApplication::focusWidget());

    const KeyShortcutAction action = model_->handleShortcutKey(facts, context);
    // PassOn lets the event reach its target normally.
    if (action == KeyShortcutAction::PassOn)
        return QObject::eventFilter(watched, event);
    if (action == KeyShortcutAction::TogglePlay) {
        // Clearing focus ends any text edit, so later keys do not land in that field.
        if (QWidget* focus = QApplication::focusWidget())
            focus->clearFocus(); // ends any text editing
    }
    // Every other action consumes the key.
    return true;
}

} // namespace quillaro
