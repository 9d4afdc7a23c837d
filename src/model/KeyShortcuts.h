#pragma once

#include <string>

namespace quillaro {

// The two global keys of the main window: Space toggles playback, Return
// rewinds to the start. The decision is a pure function of the key and of
// the window state, so the event filter only gathers facts.
enum class KeyShortcutAction {
    PassOn,        // the event continues unchanged
    TogglePlay,    // end text editing, then togglePlay() on the main queue
    RewindToStart, // rewindToStart() on the main queue
};

struct KeyShortcutEvent {
    bool isSpaceKey = false;    // the space bar
    bool isReturnKey = false;   // the main Return key (not the keypad Enter)
    bool isKeypadEnter = false; // the keypad Enter key
    std::string text;           // characters the key produces
    bool commandOptionOrControl = false; // Control, Alt or Meta held
};

struct KeyShortcutContext {
    bool showingSavePatternAlert = false;
    bool showingSaveRhythmGuitarPatternAlert = false;
    bool showingSaveMelodyPatternAlert = false;
    bool showingSavePercussionPatternAlert = false;
    bool modalDialogOpen = false;     // any application-modal or window-modal dialog
    bool fileDialogIsActive = false;  // the active window is a save or open panel
    bool textEditorFocused = false;   // the focused widget edits text
};

KeyShortcutAction decideKeyShortcut(const KeyShortcutEvent& event, const KeyShortcutContext& context);

} // namespace quillaro
