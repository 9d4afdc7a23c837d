/*
 * Measures and fits one line of text into a width. fitText first returns the text unchanged when
 * it fits or no limit applies, then shrinks the font no further than the minimum scale, and only
 * if still too wide cuts it with an ellipsis at the shrunk size.
 */
#include "ui/FittedText.h"

#include <QFontMetricsF>
#include <algorithm>
#include <cmath>

namespace quillaro {

double textWidth(const QString& text, const QFont& font)
{
    return QFontMetricsF(font).horizontalAdvance(text);
}

FittedText fitText(const QString& text, const QFont& font, double maxWidth, double minimumScale,
                   Qt::TextElideMode elide)
{
    FittedText fitted{text, font, textWidth(text, font)};
    if (!std::isfinite(maxWidth) || maxWidth <= 0 || fitted.width <= maxWidth)
        return fitted;

    // A non-finite minimum scale disables shrinking; otherwise it is held to 0.01–1.
    const double lowest = std::isfinite(minimumScale) ? std::clamp(minimumScale, 0.01, 1.0) : 1.0;
    if (lowest < 1) {
        // Example: text 200 wide, max 150, minimum 0.5 gives scale 0.75, so 12 pt becomes 9 pt;
        // with minimum 0.9 the scale stays 0.9 and eliding follows.
        const double scale = std::max(lowest, maxWidth / fitted.width);
        if (font.pointSizeF() > 0)
            fitted.font.setPointSizeF(font.pointSizeF() * scale);
        else
            fitted.font.setPixelSize(std::max(1, int(std::floor(font.pixelSize() * scale))));
        // Measured again because glyph widths do not scale exactly in proportion to the font size.
        fitted.width = textWidth(text, fitted.font);
        if (fitted.width <= maxWidth)
            return fitted;
    }
    if (elide != Qt::ElideNone) {
        fitted.text = QFontMetricsF(fitted.font).elidedText(text, elide, maxWidth);
        fitted.width = textWidth(fitted.text, fitted.font);
    }
    return fitted;
}

} // namespace quillaro
