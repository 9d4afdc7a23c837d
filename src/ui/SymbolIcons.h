#pragma once

// Symbol images by name ("play.fill", "chevron.down", …): each name maps to a
// glyph of the Material Icons font or, where no glyph fits, to a small
// drawing. Unknown names (a track icon read from a file) draw a plain dot.
//
// A symbol at size s (the text size it stands beside, in layout points) fills
// a square of symbolBoxSide(s).

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QRectF>
#include <span>
#include <string_view>

class QPainter;

namespace quillaro {

enum class DrawnSymbol { none, guitar, metronome, downTriangle, dotGrid, dot };

struct SymbolGlyph {
    std::string_view symbolName;
    std::string_view materialName; // empty when drawn
    char16_t codepoint;            // 0 when drawn
    DrawnSymbol drawn;
};

// Every named symbol, in name order.
std::span<const SymbolGlyph> symbolTable();

// The entry of a name, or nullptr for an unknown name.
const SymbolGlyph* findSymbol(std::string_view name);

// Path of the icon font file, and whether it could be loaded.
inline constexpr const char* materialIconFontPath =
    "/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf";
bool materialIconFontAvailable();

double symbolBoxSide(double size);

// Draws the symbol centred in `box` (the larger square that fits), in `color`.
void drawSymbol(QPainter& painter, const QRectF& box, std::string_view name, const QColor& color);

// The symbol as an image of symbolBoxSide(size) points, at a device pixel ratio.
QPixmap symbolPixmap(std::string_view name, double size, const QColor& color,
                     double devicePixelRatio = 1);
QIcon symbolIcon(std::string_view name, double size, const QColor& color);

} // namespace quillaro
