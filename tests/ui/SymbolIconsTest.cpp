/*
 * Checks the table that maps symbol names to icons, and the pixmaps drawn from it. Each name in
 * viewSymbols must resolve to exactly one of a font glyph or a drawn shape, and must render
 * visible pixels. The same array feeds the parameterised test and the review sheet. When the icon
 * font package's variables list is installed, each glyph's codepoint is compared with the one
 * listed under its material name. Further tests cover the fallback for unknown names, pixmap size,
 * device pixel ratio and colour, icon creation, and saving the full sheet as a PNG through the
 * snapshot helper.
 */
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QRawFont>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <string>

#include "WidgetSnapshot.h"
#include "ui/Fonts.h"
#include "ui/SymbolIcons.h"

namespace quillaro {
namespace {

// Every symbol name the views draw or put in menus.
const char* const viewSymbols[] = {
    "arrow.clockwise", "arrow.down.right.and.arrow.up.left", "arrow.left.to.line.compact",
    "arrow.triangle.2.circlepath", "arrow.up.left.and.arrow.down.right", "arrow.up.right.square",
    "arrow.uturn.backward", "arrow.uturn.backward.circle.fill", "arrow.uturn.forward",
    "arrowtriangle.down.fill", "backward.end.fill", "bolt.fill", "cable.connector", "checkmark",
    "checkmark.circle.fill", "chevron.down", "chevron.left", "chevron.right", "chevron.up",
    "circle.grid.3x3.fill", "clock.arrow.circlepath", "doc.badge.plus", "doc.fill", "doc.on.clipboard",
    "dot.radiowaves.left.and.right", "folder", "folder.badge.plus", "folder.fill", "guitars", "guitars.fill",
    "hand.draw", "hand.point.left.fill", "hourglass", "info.circle", "info.circle.fill", "metronome",
    "metronome.fill", "minus", "music.note", "music.note.list", "pianokeys", "pianokeys.inverse", "pin.fill",
    "play.circle.fill", "play.fill", "plus", "plus.circle", "plus.rectangle.on.rectangle", "powerplug.fill",
    "repeat", "repeat.1", "scope", "slider.horizontal.3", "speaker.slash", "speaker.slash.fill",
    "speaker.wave.1.fill", "speaker.wave.2.fill", "speaker.wave.3.fill", "square.and.arrow.down",
    "square.and.arrow.down.fill", "square.and.arrow.down.on.square", "star.fill", "stop.circle.fill",
    "stop.fill", "timeline.selection", "tortoise.fill", "trash.fill", "waveform", "waveform.badge.plus",
    "waveform.path", "waveform.path.badge.plus", "xmark.circle.fill",
};

// Counts pixels whose alpha exceeds 32 of 255, so faint antialiased fringes alone cannot pass the
// "draws something" checks, which ask for more than 10.
int visiblePixels(const QImage& image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += qAlpha(image.pixel(x, y)) > 32;
    return count;
}

// Each instance receives one entry of viewSymbols as its parameter.
class ViewSymbol : public testing::TestWithParam<const char*> {};

TEST_P(ViewSymbol, MapsToAGlyphOrADrawingThatShows)
{
    const SymbolGlyph* entry = findSymbol(GetParam());
    ASSERT_NE(entry, nullptr) << GetParam();
    // The two comparisons differ only when exactly one is true, so an entry with both a codepoint
    // and a drawing fails, and so does an entry with neither.
    EXPECT_NE(entry->codepoint == 0, entry->drawn == DrawnSymbol::none) << "exactly one of glyph or drawing";

    const QImage image = symbolPixmap(GetParam(), 20, Qt::white).toImage();
    // A requested size of 20 is checked to give an image 24 pixels wide; the sheet and the colour
    // test below depend on that 24.
    EXPECT_EQ(image.width(), 24);
    EXPECT_GT(visiblePixels(image), 10) << GetParam() << " draws nothing";
}

// GoogleTest allows only letters, digits and underscores in parameter names, so the dots of each
// symbol name become underscores.
INSTANTIATE_TEST_SUITE_P(All, ViewSymbol, testing::ValuesIn(viewSymbols),
                         [](const testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             for (char& c : name)
                                 if (c == '.')
                                     c = '_';
                             return name;
                         });

TEST(SymbolIcons, GlyphsExistInTheIconFontUnderTheirMaterialNames)
{
    // A missing icon font stops the test here rather than failing once per glyph.
    ASSERT_TRUE(materialIconFontAvailable());
    const QRawFont font(QString::fromLatin1(materialIconFontPath), 24);
    ASSERT_TRUE(font.isValid());

    // The package lists each icon's name with its codepoint.
    QFile list("/usr/share/fonts-material-design-icons-iconfont/scss/_variables.scss");
    // The list file is optional. Without it, only the font's coverage of each codepoint is
    // checked.
    const bool haveList = list.open(QIODevice::ReadOnly);
    const QString names = haveList ? QString::fromUtf8(list.readAll()) : QString();

    for (const SymbolGlyph& entry : symbolTable()) {
        // Drawn symbols have no glyph to look up.
        if (entry.codepoint == 0)
            continue;
        // The name is built from its data pointer and size, so it does not need to be
        // null-terminated.
        const QString material = QString::fromUtf8(entry.materialName.data(), qsizetype(entry.materialName.size()));
        EXPECT_TRUE(font.supportsCharacter(QChar(entry.codepoint))) << material.toStdString();
        if (haveList) {
            // The name is escaped so that dots and other regex characters in it match literally.
            // The pattern matches a `"name": hex` entry and captures the hex digits.
            const QRegularExpression line("\"" + QRegularExpression::escape(material) + "\": ([0-9a-f]+)");
            const QRegularExpressionMatch match = line.match(names);
            ASSERT_TRUE(match.hasMatch()) << material.toStdString();
            // The captured digits are parsed as base 16 before being compared with the table's
            // codepoint.
            EXPECT_EQ(match.captured(1).toUInt(nullptr, 16), unsigned(entry.codepoint)) << material.toStdString();
        }
    }
}

TEST(SymbolIcons, UnknownNamesDrawTheFallbackDot)
{
    EXPECT_EQ(findSymbol("no.such.symbol"), nullptr);
    EXPECT_EQ(findSymbol(""), nullptr);
    // Lookup is by the exact name: "play" must not find "play.fill".
    EXPECT_EQ(findSymbol("play"), nullptr) << "no prefix matches";
    // An unknown name still yields a visible image, the fallback dot.
    EXPECT_GT(visiblePixels(symbolPixmap("no.such.symbol", 20, Qt::white).toImage()), 10);
}

TEST(SymbolIcons, PixmapFollowsSizeRatioAndColour)
{
    const QPixmap doubled = symbolPixmap("play.fill", 10, Qt::red, 2);
    // A size of 10 at ratio 2 gives 20 device pixels, which the 24-pixel width reflects in the
    // same way as size 20 at ratio 1.
    EXPECT_EQ(doubled.width(), 24);
    EXPECT_DOUBLE_EQ(doubled.devicePixelRatio(), 2);
    EXPECT_EQ(symbolPixmap("play.fill", 0, Qt::red).width(), 1) << "a size of 0 gives an empty image";

    const QImage red = symbolPixmap("stop.fill", 20, QColor(255, 0, 0)).toImage();
    const QImage green = symbolPixmap("stop.fill", 20, QColor(0, 255, 0)).toImage();
    // (12, 12) is the centre of the 24-pixel image, where the filled square is expected to be.
    const QColor centreRed = red.pixelColor(12, 12);
    const QColor centreGreen = green.pixelColor(12, 12);
    EXPECT_GT(centreRed.red(), 200);
    // Red is drawn before green with the same name and size, so a cache keyed without colour would
    // return red here.
    EXPECT_GT(centreGreen.green(), 200) << "a cached image of another colour is not reused";
}

TEST(SymbolIcons, IconHasAnImage)
{
    const QIcon icon = symbolIcon("checkmark", 13, Qt::white);
    ASSERT_FALSE(icon.isNull());
    EXPECT_FALSE(icon.pixmap(16).isNull());
}

// A sheet of every symbol with its name, for a person to check the choices.
class SymbolSheet : public QWidget {
public:
    // The sheet has four columns. (n + 3) / 4 rounds the row count up, so a partial last row still
    // gets its own height.
    SymbolSheet() { resize(4 * cellWidth, int((std::size(viewSymbols) + 3) / 4) * cellHeight); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), QColor(30, 30, 34));
        painter.setFont(systemFont(10));
        painter.setPen(Qt::white);
        // Symbol i sits in column i % 4 and row i / 4. Its 24 × 24 icon is inset 6 by 4 within the
        // cell, and the name starts 36 points in and is vertically centred.
        for (std::size_t i = 0; i < std::size(viewSymbols); ++i) {
            const QRectF cell((i % 4) * cellWidth, (i / 4) * cellHeight, cellWidth, cellHeight);
            drawSymbol(painter, QRectF(cell.left() + 6, cell.top() + 4, 24, 24), viewSymbols[i], Qt::white);
            painter.drawText(cell.adjusted(36, 0, 0, 0), Qt::AlignVCenter, viewSymbols[i]);
        }
    }

private:
    static constexpr int cellWidth = 250;
    static constexpr int cellHeight = 32;
};

TEST(SymbolIcons, SheetOfAllSymbolsRendersToPng)
{
    SymbolSheet sheet;
    // An empty path means saving failed. The saved image must have the widget's size at ratio 1.
    const QString path = test::saveWidgetPng(sheet, "symbols", 1);
    ASSERT_FALSE(path.isEmpty());
    EXPECT_EQ(QImage(path).size(), sheet.size());
}

} // namespace
} // namespace quillaro
