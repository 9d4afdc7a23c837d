#pragma once

// The dark look of the whole program: named system colours, the widget
// palette and the one call that applies style, palette and fonts.

#include <QColor>
#include <QPalette>
#include <QString>

namespace quillaro {

namespace colors {

// Named system colours of the dark appearance, each at an opacity that
// multiplies the colour's own alpha (the label colours are translucent).
QColor white(double opacity = 1);
QColor black(double opacity = 1);
QColor red(double opacity = 1);
QColor orange(double opacity = 1);
QColor yellow(double opacity = 1);
QColor green(double opacity = 1);
QColor teal(double opacity = 1);
QColor cyan(double opacity = 1);
QColor blue(double opacity = 1);
QColor purple(double opacity = 1);
QColor gray(double opacity = 1);
QColor primaryLabel(double opacity = 1);
QColor secondaryLabel(double opacity = 1);
QColor clear();

// The colour at an opacity that multiplies its own alpha.
QColor withOpacity(const QColor& color, double opacity);

// An sRGB colour from components in 0…1.
QColor srgb(double red, double green, double blue, double opacity = 1);

// A colour text as stored for tracks ("#FF9F0A"). Characters that are not
// letters, marks or digits are trimmed from both ends; the rest is read as
// an optional 0x prefix and hexadecimal digits up to the first other
// character. By the count of characters left: 8 → alpha, red, green, blue;
// 6 → red, green, blue; 3 → one digit per component (× 17). Any other count,
// or no digits, gives opaque black. Never fails.
QColor fromHex(const QString& text);

// Fixed backgrounds of the window and its panels.
QColor windowBackground();   // sRGB 0.07, 0.07, 0.09
QColor statusBackground();   // sRGB 0.10, 0.10, 0.12
QColor panelBackground();    // sRGB 0.12, 0.12, 0.14
QColor timelineAreaBackground(); // sRGB 0.08, 0.08, 0.10, under the timeline's lanes
QColor popoverBackground();

} // namespace colors

// The palette of every widget: dark whatever the desktop's theme.
QPalette darkPalette();

// Fusion style (with the kit's menu tweaks), the dark palette and the
// application font, set once for the whole application. Call after the
// QApplication exists and before the first window is shown.
void applyDarkAppearance();

} // namespace quillaro
