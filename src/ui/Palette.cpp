/*
 * Colour constructors, hex colour parsing and the application's dark look. Every named colour goes
 * through withOpacity, which multiplies a base alpha by the requested opacity and clamps the
 * result to 0…1; srgb clamps float components the same way. applyDarkAppearance installs KitStyle
 * (a Fusion proxy that draws titled menu sections and bare check marks), then the dark palette and
 * the default font.
 */
#include "ui/Palette.h"

#include <QApplication>
#include <QMenu>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTextBoundaryFinder>
#include <algorithm>
#include <cmath>

#include "ui/Fonts.h"
#include "ui/SymbolIcons.h"

namespace quillaro {

namespace colors {

namespace {

QColor withOpacity(int red, int green, int blue, double alpha, double opacity)
{
    // A non-finite opacity is ignored and keeps the base alpha. For example, secondaryLabel(0.5)
    // gives 0.6 × 0.5 = 0.3, and primaryLabel(2) gives 1.7, clamped to 1.
    const double a = std::isfinite(opacity) ? std::clamp(alpha * opacity, 0.0, 1.0) : alpha;
    QColor color(red, green, blue);
    color.setAlphaF(float(a));
    return color;
}

bool isTrimmedCharacter(char32_t c)
{
    // Anything that is not a letter, number or mark counts as trimmed, so a leading "#" and
    // surrounding spaces fall away: " #ff8800 " becomes "ff8800".
    return !(QChar::isLetterOrNumber(c) || QChar::isMark(c));
}

int graphemeCount(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    // toNextBoundary returns -1 at the end, so empty text counts 0 and every user-perceived
    // character counts once.
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    // Only ASCII digits and letters count; any other character returns -1 and ends the number.
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

// Reads an optional 0x or 0X and the hex digits after it from the start of
// the text; 0 when there are none, the largest value on overflow.
quint64 leadingHexNumber(const QString& text)
{
    qsizetype i = 0;
    // The prefix is skipped only when a hex digit follows it, so "0x" alone reads as 0 and stops
    // at the "x".
    if (text.size() > 2 && text[0] == u'0' && (text[1] == u'x' || text[1] == u'X') && hexDigit(text[2]) >= 0)
        i = 2;
    quint64 value = 0;
    for (; i < text.size(); ++i) {
        const int digit = hexDigit(text[i]);
        if (digit < 0)
            break;
        // Above this bound, multiplying by 16 would overflow, so the result saturates to all ones.
        if (value > (~quint64(0) >> 4))
            return ~quint64(0);
        value = value * 16 + quint64(digit);
    }
    return value;
}

} // namespace

QColor withOpacity(const QColor& color, double opacity)
{
    return withOpacity(color.red(), color.green(), color.blue(), color.alphaF(), opacity);
}

QColor white(double opacity) { return withOpacity(255, 255, 255, 1, opacity); }
QColor black(double opacity) { return withOpacity(0, 0, 0, 1, opacity); }
QColor red(double opacity) { return withOpacity(255, 69, 58, 1, opacity); }
QColor orange(double opacity) { return withOpacity(255, 159, 10, 1, opacity); }
QColor yellow(double opacity) { return withOpacity(255, 214, 10, 1, opacity); }
QColor green(double opacity) { return withOpacity(48, 209, 88, 1, opacity); }
QColor teal(double opacity) { return withOpacity(64, 200, 224, 1, opacity); }
QColor cyan(double opacity) { return withOpacity(100, 210, 255, 1, opacity); }
QColor blue(double opacity) { return withOpacity(10, 132, 255, 1, opacity); }
QColor purple(double opacity) { return withOpacity(191, 90, 242, 1, opacity); }
QColor gray(double opacity) { return withOpacity(142, 142, 147, 1, opacity); }
QColor primaryLabel(double opacity) { return withOpacity(255, 255, 255, 0.85, opacity); }
QColor secondaryLabel(double opacity) { return withOpacity(235, 235, 245, 0.6, opacity); }
QColor clear() { return QColor(0, 0, 0, 0); }

QColor srgb(double red, double green, double blue, double opacity)
{
    // NaN or infinite components become 0; a non-finite opacity becomes fully opaque.
    const auto component = [](double v) { return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0; };
    QColor color;
    color.setRgbF(float(component(red)), float(component(green)), float(component(blue)),
                  float(std::isfinite(opacity) ? std::clamp(opacity, 0.0, 1.0) : 1.0));
    return color;
}

QColor fromHex(const QString& text)
{
    // Working on UCS-4 code points keeps surrogate pairs whole while trimming.
    const QList<uint> codepoints = text.toUcs4();
    qsizetype first = 0;
    qsizetype last = codepoints.size();
    while (first < last && isTrimmedCharacter(codepoints[first]))
        ++first;
    while (last > first && isTrimmedCharacter(codepoints[last - 1]))
        --last;
    const QString trimmed = QString::fromUcs4(reinterpret_cast<const char32_t*>(codepoints.constData()) + first,
                                              last - first);
    const quint64 n = leadingHexNumber(trimmed);

    int alpha = 255, r = 0, g = 0, b = 0;
    // The case is chosen by the grapheme count of the whole trimmed text, not by how many digits
    // were read.
    switch (graphemeCount(trimmed)) {
    // AARRGGBB with alpha first: "80ff0000" gives alpha 128 and red 255.
    case 8:
        alpha = int((n >> 24) & 0xFF);
        r = int((n >> 16) & 0xFF);
        g = int((n >> 8) & 0xFF);
        b = int(n & 0xFF);
        break;
    case 6:
        r = int((n >> 16) & 0xFF);
        g = int((n >> 8) & 0xFF);
        b = int(n & 0xFF);
        break;
    // Each nibble is multiplied by 17 to fill a byte: "f80" gives 255, 136 and 0.
    case 3:
        r = int(((n >> 8) & 0xF) * 17);
        g = int(((n >> 4) & 0xF) * 17);
        b = int((n & 0xF) * 17);
        break;
    // Any other length keeps opaque black. So does text of the right length with no leading hex
    // digits, since n is then 0.
    default:
        break;
    }
    return QColor(r, g, b, alpha);
}

// Opaque background tones of the window's regions, each built from sRGB components.
QColor windowBackground() { return srgb(0.07, 0.07, 0.09); }
QColor statusBackground() { return srgb(0.10, 0.10, 0.12); }
QColor panelBackground() { return srgb(0.12, 0.12, 0.14); }
QColor timelineAreaBackground() { return srgb(0.08, 0.08, 0.10); }
QColor popoverBackground() { return srgb(0.16, 0.16, 0.18); }

} // namespace colors

namespace {

// Fusion with three changes for menus: section headers show their titles, in
// small bold secondary text; and a checked entry shows a plain check mark
// instead of a check box.
class KitStyle : public QProxyStyle {
    static constexpr int sectionTextIndent = 10;

public:
    KitStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override
    {
        // Forcing this hint lets menus treat titled separators as section headers, which
        // drawControl below then paints.
        if (hint == SH_Menu_SupportsSections)
            return 1;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override
    {
        const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
        // Plain separators without text fall through to Fusion's drawing.
        if (element == CE_MenuItem && item && item->menuItemType == QStyleOptionMenuItem::Separator
            && !item->text.isEmpty()) {
            painter->save();
            painter->setFont(systemFont(11, FontWeight::bold));
            painter->setPen(colors::secondaryLabel());
            // Only the text is drawn, inset 10 px on each side, with no separator line or
            // background.
            painter->drawText(option->rect.adjusted(sectionTextIndent, 0, -sectionTextIndent, 0),
                              Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, item->text);
            painter->restore();
            return;
        }
        QProxyStyle::drawControl(element, option, painter, widget);
    }

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override
    {
        // Only check-box indicators inside menus are replaced; elsewhere Fusion draws its own box.
        if (element == PE_IndicatorCheckBox && qobject_cast<const QMenu*>(widget)) {
            // An unchecked entry draws nothing, not an empty box.
            if (option->state & State_On) {
                // The mark follows the entry's text colour. It is dimmed when disabled, and drawn
                // red for an enabled destructive ItemsMenu entry, whose Text colour is set to red.
                const QColor color = option->palette.color(
                    option->state & State_Enabled ? QPalette::Active : QPalette::Disabled, QPalette::Text);
                drawSymbol(*painter, QRectF(option->rect), "checkmark", color);
            }
            return;
        }
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }
};

} // namespace

QPalette darkPalette()
{
    QPalette p;
    const QColor text = colors::white(0.92);
    const QColor disabledText = colors::white(0.35);
    p.setColor(QPalette::Window, colors::windowBackground());
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, colors::srgb(0.12, 0.12, 0.13));
    p.setColor(QPalette::AlternateBase, colors::srgb(0.15, 0.15, 0.16));
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::PlaceholderText, colors::white(0.4));
    p.setColor(QPalette::Button, colors::srgb(0.2, 0.2, 0.22));
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, colors::red());
    p.setColor(QPalette::Light, colors::srgb(0.3, 0.3, 0.32));
    p.setColor(QPalette::Midlight, colors::srgb(0.25, 0.25, 0.27));
    p.setColor(QPalette::Mid, colors::srgb(0.16, 0.16, 0.18));
    p.setColor(QPalette::Dark, colors::srgb(0.05, 0.05, 0.06));
    p.setColor(QPalette::Shadow, colors::black());
    p.setColor(QPalette::Highlight, colors::blue());
    p.setColor(QPalette::HighlightedText, colors::white());
    p.setColor(QPalette::Link, colors::cyan());
    p.setColor(QPalette::LinkVisited, colors::purple());
    p.setColor(QPalette::ToolTipBase, colors::srgb(0.2, 0.2, 0.22));
    p.setColor(QPalette::ToolTipText, text);
    // Set after the all-group colours, so only the disabled group of these text roles is dimmed.
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, disabledText);
    p.setColor(QPalette::Disabled, QPalette::Highlight, colors::white(0.2));
    return p;
}

void applyDarkAppearance()
{
    // QApplication takes ownership of the style object.
    QApplication::setStyle(new KitStyle);
    QApplication::setPalette(darkPalette());
    QApplication::setFont(defaultApplicationFont());
}

} // namespace quillaro
