/*
 * Tests the colour helpers in colors and the dark appearance that the test program's main applies.
 * fromHex is checked against a table of texts and their expected RGBA components. Named colours
 * are checked for their RGB and for an opacity argument that multiplies the colour's own alpha, is
 * clamped above 1 and is ignored when NaN. The application style, palette and font are compared
 * with the Fusion base style, colors::windowBackground and textFontFamily.
 */
#include <QApplication>
#include <QFontInfo>
#include <QProxyStyle>
#include <QStyle>
#include <cmath>
#include <gtest/gtest.h>

#include "support/CaseName.h"
#include "ui/Fonts.h"
#include "ui/Palette.h"

namespace quillaro {
namespace {

// One fromHex case: the input text and the expected components, each 0..255.
struct HexCase {
    const char* name;
    QString text;
    int red, green, blue, alpha;
};

class HexColour : public testing::TestWithParam<HexCase> {};

// The expected values fit this reading: surrounding punctuation and blanks are trimmed, the
// leading hex digits form one number, and the character count picks the layout: 3 is RGB with each
// digit doubled, 6 is RRGGBB, 8 is AARRGGBB, any other count is opaque black.
TEST_P(HexColour, ReadsComponentsByCharacterCount)
{
    const HexCase& c = GetParam();
    const QColor color = colors::fromHex(c.text);
    EXPECT_EQ(color.red(), c.red);
    EXPECT_EQ(color.green(), c.green);
    EXPECT_EQ(color.blue(), c.blue);
    EXPECT_EQ(color.alpha(), c.alpha);
}

// Traced: "12G456" is six characters with value 0x12, so blue is 18; "0xFF00FF" is eight
// characters with value 0xFF00FF, so alpha is 0; "FF 45 45" is eight with value 0xFF, so blue is
// 255 and alpha 0; "ab́c" is three characters with value 0xab, doubled to 0, 170, 187.
INSTANTIATE_TEST_SUITE_P(
    Texts, HexColour,
    testing::Values(HexCase{"SixDigitsWithSign", "#FF9F0A", 255, 159, 10, 255},
                    HexCase{"SixDigitsBare", "FF9F0A", 255, 159, 10, 255},
                    HexCase{"PunctuationAroundTrimmed", "##FF9F0A!! ", 255, 159, 10, 255},
                    HexCase{"Green", "#30D158", 48, 209, 88, 255},
                    HexCase{"ThreeDigitsDoubled", "abc", 170, 187, 204, 255},
                    HexCase{"ThreeDigitsWithSignAndBlanks", " #abc ", 170, 187, 204, 255},
                    HexCase{"EightDigitsAlphaFirst", "80FF0000", 255, 0, 0, 128},
                    HexCase{"PrefixCountsAsCharacters", "0xFF00FF", 255, 0, 255, 0},
                    HexCase{"ReadsUpToFirstNonHexDigit", "12G456", 0, 0, 18, 255},
                    HexCase{"NoHexDigitsAtAll", "GHIJKL", 0, 0, 0, 255},
                    HexCase{"Empty", "", 0, 0, 0, 255},
                    HexCase{"LoneSign", "#", 0, 0, 0, 255},
                    HexCase{"FiveCharacters", "#12345", 0, 0, 0, 255},
                    HexCase{"SevenCharacters", "1234567", 0, 0, 0, 255},
                    HexCase{"InnerSpacesKept", "FF 45 45", 0, 0, 255, 0},
                    HexCase{"CombiningMarkIsOneCharacter", QString::fromUtf8("ab\u0301c"), 0, 170, 187, 255}),
    test::CaseName());

TEST(NamedColours, OpacityMultipliesTheColoursOwnAlpha)
{
    EXPECT_EQ(colors::orange().rgb(), qRgb(255, 159, 10));
    // An orange at 0.35 opacity has alpha about 0.35 because orange itself is opaque.
    EXPECT_NEAR(colors::orange(0.35).alphaF(), 0.35, 0.01);
    // secondaryLabel is already translucent, so 0.4 multiplies its alpha instead of replacing it.
    EXPECT_NEAR(colors::secondaryLabel(0.4).alphaF(), colors::secondaryLabel().alphaF() * 0.4, 0.01);
    EXPECT_LT(colors::primaryLabel().alphaF(), 1.0);
    EXPECT_EQ(colors::clear().alpha(), 0);
    EXPECT_NEAR(colors::white(7).alphaF(), 1.0, 1e-6) << "opacities above 1 are clamped";
    EXPECT_NEAR(colors::white(std::nan("")).alphaF(), 1.0, 1e-6) << "NaN keeps the colour's alpha";
    // Components from 0..1 are scaled to 255 and rounded: 0.12 gives 30.6, so 31; 0.14 gives 35.7,
    // so 36.
    EXPECT_EQ(colors::srgb(0.12, 0.12, 0.14).rgb(), qRgb(31, 31, 36));
}

TEST(DarkAppearance, AppliesFusionDarkPaletteAndTextFont)
{
    // The test program's main applied it.
    const auto* proxy = qobject_cast<QProxyStyle*>(QApplication::style());
    ASSERT_NE(proxy, nullptr);
    // The installed style is a proxy around Fusion; the name is lower-cased before comparing.
    EXPECT_EQ(proxy->baseStyle()->name().toLower(), "fusion");
    const QPalette palette = QApplication::palette();
    EXPECT_LT(palette.color(QPalette::Window).lightnessF(), 0.2);
    EXPECT_GT(palette.color(QPalette::WindowText).lightnessF(), 0.8);
    EXPECT_LT(palette.color(QPalette::Base).lightnessF(), 0.2);
    EXPECT_EQ(palette.color(QPalette::Window), colors::windowBackground());
    // QFontInfo reports the font actually resolved, so the family must really be available and
    // matched, not merely requested.
    EXPECT_EQ(QFontInfo(QApplication::font()).family(), textFontFamily);
}

} // namespace
} // namespace quillaro
