/*
 * Checks decideKeyShortcut against a table of key events and UI contexts. Space maps to
 * TogglePlay, Return to RewindToStart, and any other key, or a key that an open alert, dialog or
 * text field should receive, maps to PassOn. One test walks the whole table and labels each
 * failure with the row's name.
 */
#include "model/KeyShortcuts.h"

#include <gtest/gtest.h>

namespace quillaro {
namespace {

struct KeyCase {
    const char* name;
    KeyShortcutEvent event;
    KeyShortcutContext context;
    KeyShortcutAction expected;
};

// Space sets the first flag and Return the second. The last argument is the modifier flag: it
// turns space into PassOn but leaves Return rewinding.
KeyShortcutEvent space(bool modifier = false) { return {true, false, false, " ", modifier}; }
KeyShortcutEvent returnKey(bool modifier = false) { return {false, true, false, "\r", modifier}; }

// Raises only the four save-pattern alert flags; every other context field keeps its default.
KeyShortcutContext alerts(bool pattern, bool rhythm, bool melody, bool percussion)
{
    KeyShortcutContext c;
    c.showingSavePatternAlert = pattern;
    c.showingSaveRhythmGuitarPatternAlert = rhythm;
    c.showingSaveMelodyPatternAlert = melody;
    c.showingSavePercussionPatternAlert = percussion;
    return c;
}

// Sets the modal, file-dialog and text-editor flags, in that order, on an otherwise default
// context.
KeyShortcutContext with(bool modal, bool fileDialog, bool textEditor)
{
    KeyShortcutContext c;
    c.modalDialogOpen = modal;
    c.fileDialogIsActive = fileDialog;
    c.textEditorFocused = textEditor;
    return c;
}

using A = KeyShortcutAction;

// The table holds deliberate asymmetries. A focused text field passes Return on but not space. The
// percussion alert blocks space but not Return. The third flag (keypad enter) passes even with
// "\r" as its text.
const KeyCase kCases[] = {
    {"space toggles", space(), {}, A::TogglePlay},
    {"shift+space toggles (shift is no modifier here)", space(false), {}, A::TogglePlay},
    {"ctrl/alt/meta+space passes", space(true), {}, A::PassOn},
    {"text of a space counts as space", {false, false, false, " ", false}, {}, A::TogglePlay},
    {"space while a text field is edited still toggles", space(), with(false, false, true), A::TogglePlay},
    {"space reaches a save-pattern alert", space(), alerts(true, false, false, false), A::PassOn},
    {"space reaches the rhythm alert", space(), alerts(false, true, false, false), A::PassOn},
    {"space reaches the melody alert", space(), alerts(false, false, true, false), A::PassOn},
    {"space reaches the percussion alert", space(), alerts(false, false, false, true), A::PassOn},
    {"space reaches a file dialog", space(), with(false, true, false), A::PassOn},
    {"space reaches a modal dialog", space(), with(true, false, false), A::PassOn},
    {"return rewinds", returnKey(), {}, A::RewindToStart},
    {"return with modifiers rewinds", returnKey(true), {}, A::RewindToStart},
    {"carriage-return text rewinds", {false, false, false, "\r", false}, {}, A::RewindToStart},
    {"keypad enter passes", {false, false, true, "\r", false}, {}, A::PassOn},
    {"other keys pass", {false, false, false, "a", false}, {}, A::PassOn},
    {"keys without text pass", {false, false, false, "", false}, {}, A::PassOn},
    {"return reaches a text field", returnKey(), with(false, false, true), A::PassOn},
    {"return reaches a modal dialog", returnKey(), with(true, false, false), A::PassOn},
    {"return reaches a save-pattern alert", returnKey(), alerts(true, false, false, false), A::PassOn},
    {"return reaches the rhythm alert", returnKey(), alerts(false, true, false, false), A::PassOn},
    {"return reaches the melody alert", returnKey(), alerts(false, false, true, false), A::PassOn},
    {"the percussion alert does not stop return", returnKey(), alerts(false, false, false, true), A::RewindToStart},
};

// EXPECT_EQ rather than ASSERT, so one run reports every mismatching row.
TEST(KeyShortcutDecision, Table)
{
    for (const KeyCase& c : kCases)
        EXPECT_EQ(decideKeyShortcut(c.event, c.context), c.expected) << c.name;
}

} // namespace
} // namespace quillaro
