#pragma once

// Text fonts. Sizes are given in points of the layout, where one point is one
// device-independent pixel (the unit of every size and position in the
// views); systemFont() converts them for QFont. Text is set in Noto Sans CJK
// JP with Noto Color Emoji behind it, so emoji in menu titles and labels draw
// in colour.

#include <QFont>
#include <QStringList>

namespace quillaro {

enum class FontWeight { regular, medium, semibold, bold, heavy, black };

// `rounded` falls back to the default design: no rounded face is installed.
// `monospaced` gives every character, digits included, one advance.
enum class FontDesign { normal, rounded, monospaced };

inline constexpr const char* textFontFamily = "Noto Sans CJK JP";
inline constexpr const char* monospacedFontFamily = "Noto Sans Mono CJK JP";
inline constexpr const char* emojiFontFamily = "Noto Color Emoji";

// The font families tried in order for a design.
QStringList fontFamilies(FontDesign design);

// The system font at `size` layout points. Weights the installed faces lack
// resolve to the nearest face (black and heavy to the boldest).
QFont systemFont(double size, FontWeight weight = FontWeight::regular,
                 FontDesign design = FontDesign::normal);

// The same face for pictures painted at 72 dots per inch (one font point per
// layout point), as the playback overlay's tiles are. Reads no screen, so it
// may be made off the GUI thread.
QFont pictureFont(double size, FontWeight weight = FontWeight::regular, FontDesign design = FontDesign::normal);

// The application's default font (13 pt regular).
QFont defaultApplicationFont();

} // namespace quillaro
