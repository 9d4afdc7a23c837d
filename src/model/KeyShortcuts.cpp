/*
 * Maps one key event and the window state to an action: Space toggles playback, Return rewinds to
 * the start, and anything else passes on.
 */
#include "model/KeyShortcuts.h"

namespace quillaro {

KeyShortcutAction decideKeyShortcut(const KeyShortcutEvent& event, const KeyShortcutContext& context)
{
    // Space counts when reported as the space key, or when its text is a single space.
    const bool isSpace = event.isSpaceKey || event.text == " ";
    if (isSpace && !event.commandOptionOrControl) {
        if (context.showingSavePatternAlert || context.showingSaveRhythmGuitarPatternAlert
            || context.showingSaveMelodyPatternAlert || context.showingSavePercussionPatternAlert)
            return KeyShortcutAction::PassOn;
        // A file dialog blocks Space. A focused text editor does not, because TogglePlay ends text
        // editing first.
        if (context.modalDialogOpen || context.fileDialogIsActive)
            return KeyShortcutAction::PassOn;
        return KeyShortcutAction::TogglePlay;
    }

    // Every other key (Space with Control, Alt or Meta included) takes the
    // Return path, which makes no modifier test.
    if (!event.isReturnKey && (event.isKeypadEnter || event.text != "\r"))
        return KeyShortcutAction::PassOn;
    // Return passes on for three of the save alerts, any modal dialog or a focused text editor.
    if (context.showingSavePatternAlert || context.showingSaveRhythmGuitarPatternAlert
        || context.showingSaveMelodyPatternAlert)
        return KeyShortcutAction::PassOn;
    if (context.modalDialogOpen || context.textEditorFocused)
        return KeyShortcutAction::PassOn;
    return KeyShortcutAction::RewindToStart;
}

} // namespace quillaro
