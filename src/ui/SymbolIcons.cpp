/*
 * Maps symbol names to images and draws them: a sorted, compile-time table pairs each name either
 * with an icon-font codepoint or with a shape drawn by painter calls. drawSymbol looks the name up
 * with findSymbol and uses the font glyph only when the entry has a codepoint and the font family
 * loaded. Otherwise it falls back to drawShape. symbolPixmap wraps drawSymbol in an offscreen,
 * device-pixel-ratio-aware pixmap memoised in QPixmapCache, and symbolIcon bundles the 1× and 2×
 * pixmaps. The font is registered lazily on first lookup and the outcome is kept for the process
 * lifetime.
 */
#include "ui/SymbolIcons.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <algorithm>
#include <array>
#include <cmath>

namespace quillaro {

namespace {

// A font-backed entry. Its shape is none, so if the font cannot be loaded drawSymbol falls back to
// drawShape(none), which draws the same plain dot as an unknown name.
constexpr SymbolGlyph glyph(std::string_view symbol, std::string_view material, char16_t codepoint)
{
    return {symbol, material, codepoint, DrawnSymbol::none};
}

// A codepoint of 0 makes drawSymbol skip the font path for this entry even when the font is
// available.
constexpr SymbolGlyph drawn(std::string_view symbol, DrawnSymbol shape)
{
    return {symbol, {}, 0, shape};
}

// Sorted by symbol name.
constexpr std::array symbols{
    glyph("arrow.clockwise", "refresh", 0xe5d5),
    glyph("arrow.down.right.and.arrow.up.left", "close_fullscreen", 0xf1cf),
    glyph("arrow.left.to.line.compact", "first_page", 0xe5dc),
    glyph("arrow.triangle.2.circlepath", "sync", 0xe627),
    glyph("arrow.up.left.and.arrow.down.right", "open_in_full", 0xf1ce),
    glyph("arrow.up.right.square", "open_in_new", 0xe89e),
    glyph("arrow.uturn.backward", "undo", 0xe166),
    glyph("arrow.uturn.backward.circle.fill", "replay_circle_filled", 0xe9d8),
    glyph("arrow.uturn.forward", "redo", 0xe15a),
    drawn("arrowtriangle.down.fill", DrawnSymbol::downTriangle),
    glyph("backward.end.fill", "skip_previous", 0xe045),
    glyph("bolt.fill", "bolt", 0xea0b),
    glyph("cable.connector", "cable", 0xefe6),
    glyph("checkmark", "check", 0xe5ca),
    glyph("checkmark.circle.fill", "check_circle", 0xe86c),
    glyph("chevron.down", "expand_more", 0xe5cf),
    glyph("chevron.left", "chevron_left", 0xe5cb),
    glyph("chevron.right", "chevron_right", 0xe5cc),
    glyph("chevron.up", "expand_less", 0xe5ce),
    drawn("circle.grid.3x3.fill", DrawnSymbol::dotGrid),
    glyph("clock.arrow.circlepath", "history", 0xe889),
    glyph("doc.badge.plus", "note_add", 0xe89c),
    glyph("doc.fill", "insert_drive_file", 0xe24d),
    glyph("doc.on.clipboard", "content_copy", 0xe14d),
    glyph("dot.radiowaves.left.and.right", "wifi_tethering", 0xe1e2),
    glyph("exclamationmark.triangle.fill", "warning", 0xe002),
    glyph("folder", "folder_open", 0xe2c8),
    glyph("folder.badge.plus", "create_new_folder", 0xe2cc),
    glyph("folder.fill", "folder", 0xe2c7),
    drawn("guitars", DrawnSymbol::guitar),
    drawn("guitars.fill", DrawnSymbol::guitar),
    glyph("hand.draw", "pan_tool", 0xe925),
    glyph("hand.point.left.fill", "touch_app", 0xe913),
    glyph("hourglass", "hourglass_empty", 0xe88b),
    glyph("info.circle", "info_outline", 0xe88f),
    glyph("info.circle.fill", "info", 0xe88e),
    drawn("metronome", DrawnSymbol::metronome),
    drawn("metronome.fill", DrawnSymbol::metronome),
    glyph("minus", "remove", 0xe15b),
    glyph("music.note", "music_note", 0xe405),
    glyph("music.note.list", "queue_music", 0xe03d),
    glyph("pianokeys", "piano", 0xe521),
    glyph("pianokeys.inverse", "piano", 0xe521),
    glyph("pin.fill", "push_pin", 0xf10d),
    glyph("play.circle.fill", "play_circle_filled", 0xe038),
    glyph("play.fill", "play_arrow", 0xe037),
    glyph("plus", "add", 0xe145),
    glyph("plus.circle", "add_circle_outline", 0xe148),
    glyph("plus.rectangle.on.rectangle", "library_add", 0xe02e),
    glyph("powerplug.fill", "power", 0xe63c),
    glyph("repeat", "repeat", 0xe040),
    glyph("repeat.1", "repeat_one", 0xe041),
    glyph("scope", "gps_fixed", 0xe1b3),
    glyph("slider.horizontal.3", "tune", 0xe429),
    glyph("speaker.slash", "volume_off", 0xe04f),
    glyph("speaker.slash.fill", "volume_off", 0xe04f),
    glyph("speaker.wave.1.fill", "volume_down", 0xe04d),
    glyph("speaker.wave.2.fill", "volume_up", 0xe050),
    glyph("speaker.wave.3.fill", "volume_up", 0xe050),
    glyph("square.and.arrow.down", "save_alt", 0xe171),
    glyph("square.and.arrow.down.fill", "download", 0xf090),
    glyph("square.and.arrow.down.on.square", "save_as", 0xeb60),
    glyph("star.fill", "star", 0xe838),
    glyph("stop.circle.fill", "stop_circle", 0xef71),
    glyph("stop.fill", "stop", 0xe047),
    glyph("timeline.selection", "view_timeline", 0xeb85),
    glyph("tortoise.fill", "slow_motion_video", 0xe068),
    glyph("trash.fill", "delete", 0xe872),
    glyph("waveform", "graphic_eq", 0xe1b8),
    glyph("waveform.badge.plus", "audio_file", 0xeb82),
    glyph("waveform.path", "waves", 0xe176),
    glyph("waveform.path.badge.plus", "playlist_add", 0xe03b),
    glyph("xmark.circle.fill", "cancel", 0xe5c9),
};

// Guards findSymbol's binary search: an entry added out of order fails the build. The order is
// string_view's byte-wise comparison, so a name sorts before its own extensions, e.g.
// "arrow.uturn.backward" before "arrow.uturn.backward.circle.fill".
static_assert(std::is_sorted(symbols.begin(), symbols.end(),
                             [](const SymbolGlyph& a, const SymbolGlyph& b) { return a.symbolName < b.symbolName; }));

// Family name of the loaded icon font; empty when it cannot be loaded.
const QString& materialFamily()
{
    // The static local's initialiser runs once, on the first call, so the font is registered
    // lazily. A failed load is cached as an empty name and never retried.
    static const QString family = [] {
        const int id = QFontDatabase::addApplicationFont(materialIconFontPath);
        if (id >= 0) {
            const QStringList families = QFontDatabase::applicationFontFamilies(id);
            if (!families.isEmpty())
                return families.first();
        }
        return QString();
    }();
    return family;
}

// Glyphs are laid out at this fixed pixel size and then scaled, so the metrics and centring do not
// depend on the target size.
constexpr double glyphReferencePixels = 100;

void drawGlyph(QPainter& painter, const QRectF& square, char16_t codepoint)
{
    QFont font(materialFamily());
    font.setPixelSize(int(glyphReferencePixels));
    // Stops Qt from substituting a glyph from another font when the codepoint is missing from the
    // icon font.
    font.setStyleStrategy(QFont::NoFontMerging);
    const QFontMetricsF metrics(font);
    const QString text(QChar{codepoint});

    painter.save();
    painter.translate(square.topLeft());
    // Maps the 100×100 reference box onto the target square; for a 24-px square both scale factors
    // are 0.24.
    painter.scale(square.width() / glyphReferencePixels, square.height() / glyphReferencePixels);
    painter.setFont(font);
    const double lineHeight = metrics.ascent() + metrics.descent();
    // Centres the line box vertically. For example, with ascent 80 and descent 20 the line height
    // is 100 and the baseline lands at 0 + 80 = 80.
    const double baseline = (glyphReferencePixels - lineHeight) / 2 + metrics.ascent();
    // Centres horizontally by the glyph's advance width, not its ink bounds.
    const double x = (glyphReferencePixels - metrics.horizontalAdvance(text)) / 2;
    painter.drawText(QPointF(x, baseline), text);
    painter.restore();
}

// Shapes drawn on a unit square, scaled to the symbol's square.
void drawShape(QPainter& painter, const QRectF& square, DrawnSymbol shape, const QColor& color)
{
    // save/restore keeps the caller's transform, pen and brush unchanged after drawing.
    painter.save();
    painter.translate(square.topLeft());
    // After this scale the square spans 0…1, so the pen widths below are fractions of the side too
    // (0.07 is 7% of it).
    painter.scale(square.width(), square.height());
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    switch (shape) {
    case DrawnSymbol::downTriangle: {
        const QPointF points[] = {{0.12, 0.25}, {0.88, 0.25}, {0.5, 0.85}};
        painter.drawPolygon(points, 3);
        break;
    }
    case DrawnSymbol::dotGrid:
        // A 3×3 grid of dots with radius 0.1: centres sit 0.3 apart, leaving a 0.1 gap between
        // neighbours.
        for (double y : {0.2, 0.5, 0.8})
            for (double x : {0.2, 0.5, 0.8})
                painter.drawEllipse(QPointF(x, y), 0.1, 0.1);
        break;
    case DrawnSymbol::guitar: {
        QPainterPath body;
        body.addEllipse(QPointF(0.36, 0.68), 0.22, 0.22);
        body.addEllipse(QPointF(0.52, 0.5), 0.15, 0.15);
        // With winding fill the two overlapping ellipses fill as one body; with odd-even fill
        // their overlap would be left hollow.
        body.setFillRule(Qt::WindingFill);
        painter.drawPath(body);
        painter.setPen(QPen(color, 0.07, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(0.5, 0.52), QPointF(0.86, 0.16));
        // A thicker, short stroke at the end of the neck; the round caps soften both line ends.
        painter.setPen(QPen(color, 0.13, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(0.84, 0.18), QPointF(0.9, 0.1));
        break;
    }
    case DrawnSymbol::metronome: {
        const QPointF body[] = {{0.22, 0.9}, {0.78, 0.9}, {0.6, 0.1}, {0.4, 0.1}};
        // The body is stroked as an outline with no fill. The pen and brush are then switched back
        // so the bob below is filled.
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(color, 0.08, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawPolygon(body, 4);
        painter.drawLine(QPointF(0.5, 0.78), QPointF(0.76, 0.3));
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawEllipse(QPointF(0.64, 0.52), 0.08, 0.08);
        break;
    }
    // Unknown names arrive as dot, and font entries whose font failed arrive as none; both draw
    // the same centred dot.
    case DrawnSymbol::dot:
    case DrawnSymbol::none:
        painter.drawEllipse(QPointF(0.5, 0.5), 0.22, 0.22);
        break;
    }
    painter.restore();
}

} // namespace

// A view of the static array, valid for the whole program.
std::span<const SymbolGlyph> symbolTable()
{
    return symbols;
}

const SymbolGlyph* findSymbol(std::string_view name)
{
    // lower_bound returns the insertion point for a missing name, so equality must still be
    // checked. For example, "plus.square" lands on "powerplug.fill" and yields nullptr.
    const auto it = std::lower_bound(symbols.begin(), symbols.end(), name,
                                     [](const SymbolGlyph& g, std::string_view n) { return g.symbolName < n; });
    return it != symbols.end() && it->symbolName == name ? &*it : nullptr;
}

bool materialIconFontAvailable()
{
    // The first call here is what triggers loading the font.
    return !materialFamily().isEmpty();
}

double symbolBoxSide(double size)
{
    // The square is 1.2× the text size, e.g. 10 → 12. NaN, infinity, zero and negative sizes all
    // give 0.
    return std::isfinite(size) && size > 0 ? size * 1.2 : 0;
}

void drawSymbol(QPainter& painter, const QRectF& box, std::string_view name, const QColor& color)
{
    // The symbol uses the shorter side. The negated test also rejects NaN, so nothing is drawn.
    const double side = std::min(box.width(), box.height());
    if (!(side > 0))
        return;
    // A square centred in the box; a 40×20 box at the origin gives the square (10, 0, 20, 20).
    const QRectF square(box.center().x() - side / 2, box.center().y() - side / 2, side, side);
    const SymbolGlyph* entry = findSymbol(name);
    // The glyph path needs all three: a known name, a font-backed entry and a loaded font.
    if (entry && entry->codepoint != 0 && materialIconFontAvailable()) {
        painter.save();
        // Text is drawn with the pen, so the colour goes on the pen here rather than the brush.
        painter.setPen(color);
        painter.setRenderHint(QPainter::TextAntialiasing);
        drawGlyph(painter, square, entry->codepoint);
        painter.restore();
        return;
    }
    // Unknown name → dot; a drawn entry → its shape; a font entry without the font → none → dot.
    drawShape(painter, square, entry ? entry->drawn : DrawnSymbol::dot, color);
}

QPixmap symbolPixmap(std::string_view name, double size, const QColor& color, double devicePixelRatio)
{
    const double side = symbolBoxSide(size);
    // A ratio that is not a finite positive value falls back to 1.
    const double ratio = std::isfinite(devicePixelRatio) && devicePixelRatio > 0 ? devicePixelRatio : 1;
    // Rounds up to whole device pixels, with at least one. Size 10 at ratio 2 gives side 12 and 24
    // pixels; size 0 gives a 1-pixel pixmap.
    const int pixels = std::max(1, int(std::ceil(side * ratio)));
    // The key covers name, pixel count, ARGB colour in hex and ratio. Requests that round to the
    // same pixels at the same ratio share one image.
    const QString key = QStringLiteral("quillaro-symbol|%1|%2|%3|%4")
                            .arg(QString::fromUtf8(name.data(), qsizetype(name.size())))
                            .arg(pixels)
                            .arg(color.rgba(), 8, 16)
                            .arg(ratio);
    QPixmap pixmap;
    if (QPixmapCache::find(key, &pixmap))
        return pixmap;
    pixmap = QPixmap(pixels, pixels);
    // Gives the pixmap a logical size of pixels / ratio, e.g. 24 / 2 = 12 points.
    pixmap.setDevicePixelRatio(ratio);
    // A new QPixmap has undefined contents, so it is cleared first to keep the areas around the
    // symbol transparent.
    pixmap.fill(Qt::transparent);
    // A zero side leaves the 1-pixel pixmap blank.
    if (side > 0) {
        QPainter painter(&pixmap);
        // Drawn in logical coordinates; the device pixel ratio turns them into device pixels.
        drawSymbol(painter, QRectF(0, 0, pixels / ratio, pixels / ratio), name, color);
    }
    // Blank results are cached too, so repeated invalid sizes skip the painter.
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

QIcon symbolIcon(std::string_view name, double size, const QColor& color)
{
    QIcon icon;
    // The 1× and 2× images let QIcon choose per screen scale.
    icon.addPixmap(symbolPixmap(name, size, color, 1));
    icon.addPixmap(symbolPixmap(name, size, color, 2));
    return icon;
}

} // namespace quillaro
