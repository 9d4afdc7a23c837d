/*
 * Checks the font helpers against the bundled faces. systemFont picks a family by design, maps
 * weight, treats layout points as pixels and raises tiny sizes, and the family lists carry emoji
 * fallbacks. fitText first shrinks the font, down to a minimum scale, and then elides the text to
 * fit a width. The parameterized cases give widths as multiples of the text's natural width, so
 * they hold whatever the exact metrics of the installed faces are.
 */
#include <QFontInfo>
#include <QFontMetricsF>
#include <gtest/gtest.h>

#include "support/CaseName.h"
#include "ui/FittedText.h"
#include "ui/Fonts.h"

namespace quillaro {
namespace {

TEST(SystemFont, ResolvesToTheNotoFacesAtLayoutPoints)
{
    const QFont text = systemFont(11, FontWeight::bold);
    EXPECT_EQ(QFontInfo(text).family(), textFontFamily);
    EXPECT_TRUE(QFontInfo(text).bold());
    EXPECT_NEAR(QFontInfo(systemFont(24)).pixelSize(), 24, 1) << "one layout point is one pixel";
    // A tolerance of one pixel lets a fractional size such as 10.5 resolve to a whole pixel size
    // on either side.
    EXPECT_NEAR(QFontInfo(systemFont(10.5)).pixelSize(), 10.5, 1);

    EXPECT_EQ(QFontInfo(systemFont(11, FontWeight::regular, FontDesign::monospaced)).family(), monospacedFontFamily);
    // The rounded design has no face of its own and resolves to the text family, even at black
    // weight.
    EXPECT_EQ(QFontInfo(systemFont(11, FontWeight::black, FontDesign::rounded)).family(), textFontFamily);
    EXPECT_TRUE(fontFamilies(FontDesign::normal).contains(emojiFontFamily));
    EXPECT_GT(systemFont(-3).pointSizeF(), 0) << "a size below 1 is raised";
}

TEST(SystemFont, MonospacedDesignGivesDigitsOneAdvance)
{
    const QFontMetricsF metrics(systemFont(13, FontWeight::bold, FontDesign::monospaced));
    // Equal advances for strings of different digits mean every digit has the same width in the
    // bold monospaced face.
    EXPECT_DOUBLE_EQ(metrics.horizontalAdvance("111"), metrics.horizontalAdvance("888"));
    EXPECT_DOUBLE_EQ(metrics.horizontalAdvance("120"), metrics.horizontalAdvance("260"));
}

TEST(SystemFont, FamiliesCoverJapaneseAndEmojiOfMenuTitles)
{
    // inFont checks one UTF-16 unit, which is enough for these Japanese characters; most of the
    // emoji lie beyond the BMP, so they need inFontUcs4 with whole code points.
    const QFontMetricsF text{QFont(textFontFamily)};
    const QFontMetricsF emoji{QFont(emojiFontFamily)};
    for (const QChar c : QString::fromUtf8("全体リピート小節を分割する"))
        EXPECT_TRUE(text.inFont(c));
    for (const char32_t c : {U'\U0001F501', U'\U0001F4CD', U'\u2702', U'\U0001F4BE'})
        EXPECT_TRUE(emoji.inFontUcs4(c)) << std::hex << unsigned(c);
}

struct FitCase {
    const char* name;
    double maxWidth;       // in multiples of the text's natural width
    double minimumScale;
    Qt::TextElideMode elide;
    // True when the fitted point size ends below the original.
    bool shrinks;
    // True when the fitted text differs from the input.
    bool cut;
};

class TextFitting : public testing::TestWithParam<FitCase> {};

TEST_P(TextFitting, ShrinksThenCuts)
{
    const FitCase& c = GetParam();
    const QFont font = systemFont(13, FontWeight::bold);
    const QString text = QString::fromUtf8("「Cmaj7」の押さえ方候補 long name");
    const double natural = textWidth(text, font);
    // A maxWidth of 0 gives a limit of 0, which the Unlimited case expects to leave both size and
    // text untouched.
    const double limit = natural * c.maxWidth;

    const FittedText fitted = fitText(text, font, limit, c.minimumScale, c.elide);
    EXPECT_EQ(fitted.font.pointSizeF() < font.pointSizeF(), c.shrinks);
    EXPECT_EQ(fitted.text != text, c.cut);
    // The width bound is checked only when eliding is allowed and a limit exists; with ElideNone
    // the text stays whole and may overflow.
    if (c.elide != Qt::ElideNone && limit > 0) {
        EXPECT_LE(fitted.width, limit + 0.01);
    }
    if (c.shrinks) {
        // The 0.01 slack absorbs floating-point rounding of the scaled point size.
        EXPECT_GE(fitted.font.pointSizeF(), font.pointSizeF() * c.minimumScale - 0.01);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TextFitting,
    testing::Values(FitCase{"FitsAsItIs", 1.5, 0.7, Qt::ElideRight, false, false},
                    FitCase{"Unlimited", 0, 0.7, Qt::ElideRight, false, false},
                    FitCase{"ShrinksWithinScale", 0.85, 0.7, Qt::ElideRight, true, false},
                    FitCase{"ShrinksThenCuts", 0.4, 0.7, Qt::ElideRight, true, true},
                    FitCase{"CutsWithoutShrinking", 0.85, 1, Qt::ElideRight, false, true},
                    FitCase{"ClipsWithoutCutting", 0.4, 1, Qt::ElideNone, false, false}),
    test::CaseName());

TEST(TextFitting, MiddleCutKeepsBothEnds)
{
    const QFont font = systemFont(11, FontWeight::bold);
    const QString name = QString::fromUtf8("とても長いプロジェクト名の最後.qlr");
    // 140 / 2.0 gives a limit of 70, well below this long name's natural width, and a scale of 1
    // forbids shrinking, so the name must be cut.
    const FittedText fitted = fitText(name, font, 140 / 2.0, 1, Qt::ElideMiddle);
    EXPECT_TRUE(fitted.text.startsWith(name.left(1)));
    EXPECT_TRUE(fitted.text.endsWith(name.right(1)));
    // U+2026 is the horizontal ellipsis that marks where the middle was removed.
    EXPECT_TRUE(fitted.text.contains(QChar(0x2026)));
}

} // namespace
} // namespace quillaro
