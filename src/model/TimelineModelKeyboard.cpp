// Space and Return: the decision for one key press and the scheduling of
// togglePlay() and rewindToStart(). The Qt event filter that feeds this lives
// in the widget layer and is installed through the key-monitor factory.

#include "model/TimelineModel.h"

#include <QTimer>

namespace quillaro {

namespace {

TimelineModel::KeyMonitorFactory& keyMonitorFactory()
{
    static TimelineModel::KeyMonitorFactory factory;
    return factory;
}

} // namespace

void TimelineModel::setKeyMonitorFactory(KeyMonitorFactory factory)
{
    keyMonitorFactory() = std::move(factory);
}

void TimelineModel::setupKeyboardShortcuts()
{
    if (keyMonitor || !keyMonitorFactory())
        return;
    keyMonitor = keyMonitorFactory()(*this);
}

KeyShortcutAction TimelineModel::handleShortcutKey(const KeyShortcutEvent& event, KeyShortcutContext context)
{
    context.showingSavePatternAlert = showingSavePatternAlert.get();
    context.showingSaveRhythmGuitarPatternAlert = showingSaveRhythmGuitarPatternAlert.get();
    context.showingSaveMelodyPatternAlert = showingSaveMelodyPatternAlert.get();
    context.showingSavePercussionPatternAlert = showingSavePercussionPatternAlert.get();
    const KeyShortcutAction action = decideKeyShortcut(event, context);
    // Each action runs as its own main-queue task after the event is handled.
    if (action == KeyShortcutAction::TogglePlay)
        QTimer::singleShot(0, this, [this] { togglePlay(); });
    else if (action == KeyShortcutAction::RewindToStart)
        QTimer::singleShot(0, this, [this] { rewindToStart(); });
    return action;
}

} // namespace quillaro
