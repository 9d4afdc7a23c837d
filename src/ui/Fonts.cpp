/*
 * Maps the layout's font sizes and weights onto QFont. pictureFont sets families, style hint,
 * weight and a point size equal to the layout size; systemFont takes that font and rescales its
 * size by the primary screen's logical DPI so one layout point renders as one device-independent
 * pixel. Sizes of zero or below become 1.
 */
#include "ui/Fonts.h"

#include <QGuiApplication>
#include <QScreen>

namespace quillaro {

namespace {

// QFont sizes are typographic points (1/72 in); the layout's points are
// device-independent pixels, so convert with the screen's logical DPI.
double layoutPointsToFontPoints(double size)
{
    // Falls back to 96 DPI when there is no screen or it reports none. Example: 13 layout points
    // at 96 DPI give 9.75 font points; at 144 DPI, 6.5.
    double dpi = 96;
    if (const QScreen* screen = QGuiApplication::primaryScreen(); screen && screen->logicalDotsPerInchY() > 0)
        dpi = screen->logicalDotsPerInchY();
    return size * 72.0 / dpi;
}

QFont::Weight qtWeight(FontWeight weight)
{
    switch (weight) {
    case FontWeight::regular: return QFont::Normal;
    case FontWeight::medium: return QFont::Medium;
    case FontWeight::semibold: return QFont::DemiBold;
    case FontWeight::bold: return QFont::Bold;
    case FontWeight::heavy: return QFont::ExtraBold;
    case FontWeight::black: return QFont::Black;
    }
    // Reached only by a value outside the enum.
    return QFont::Normal;
}

} // namespace

QStringList fontFamilies(FontDesign design)
{
    // Monospaced text still falls back to the text family, then emoji.
    if (design == FontDesign::monospaced)
        return {monospacedFontFamily, textFontFamily, emojiFontFamily};
    return {textFontFamily, emojiFontFamily};
}

QFont systemFont(double size, FontWeight weight, FontDesign design)
{
    QFont font = pictureFont(size, weight, design);
    font.setPointSizeF(layoutPointsToFontPoints(size > 0 ? size : 1));
    return font;
}

QFont pictureFont(double size, FontWeight weight, FontDesign design)
{
    QFont font;
    font.setFamilies(fontFamilies(design));
    // The style hint guides Qt's own fallback when none of the listed families is installed.
    font.setStyleHint(design == FontDesign::monospaced ? QFont::TypeWriter : QFont::SansSerif);
    font.setPointSizeF(size > 0 ? size : 1);
    font.setWeight(qtWeight(weight));
    return font;
}

QFont defaultApplicationFont()
{
    return systemFont(13);
}

} // namespace quillaro
