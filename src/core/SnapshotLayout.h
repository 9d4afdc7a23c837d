#pragma once

// Geometry of the playback overlay's picture of the timeline: the header
// column, the optional legend column, one column per measure (at least four)
// and one row per track, cut into tiles of at most 1008 points. The picture
// is linear in beats: beat b lies at x = header width + 63 × b. Points
// throughout, x from the picture's left edge, y downward from its top.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quillaro {

struct MeasureBlock;

namespace snapshot {

inline constexpr double measureWidth = 252;
inline constexpr double normalHeaderWidth = 228;
inline constexpr double legendWidth = 46;
inline constexpr double foldedHeaderWidth = normalHeaderWidth + legendWidth; // 274
inline constexpr double rulerHeight = 26;
inline constexpr double pixelsPerBeat = measureWidth / 4;                  // 63
inline constexpr double maxTileWidth = 4 * measureWidth;                  // 1008
inline constexpr double scrollSlack = 60;
inline constexpr double minimumHeight = 200;

/// Row heights and tops by track: 164, 252, 114, 108, then 100; tops from 27
/// with 2 points between rows; total height max(200, bottom of the last row
/// + 2 + 8), 200 without tracks.
struct Rows {
    std::vector<double> heights;
    std::vector<double> origins;
    double totalHeight = minimumHeight;
};
Rows rowsFor(std::size_t trackCount);

struct Column {
    double x = 0;      // left edge in the picture
    double width = measureWidth;
    int divisor = 1;   // the measure's clamped length divisor; 1 for an empty column
    bool isMeasure = false;
};

/// Columns first…end−1 painted as one image.
struct TileSpan {
    std::size_t firstColumn = 0;
    std::size_t endColumn = 0;
    double x = 0;
    double width = 0;
};

struct Layout {
    bool folded = false;
    double headerWidth = normalHeaderWidth;
    double totalWidth = 0;
    Rows rows;
    std::vector<Column> columns;
    std::vector<TileSpan> tiles;

    /// max(0, total width + 60 − max(viewport width, 1)).
    double maxScrollOffsetX(double viewportWidth) const;
    /// x of a song beat in the picture.
    double beatX(double beat) const { return headerWidth + beat * pixelsPerBeat; }
    /// The tiles that meet [left, right), as a range of tile indexes.
    std::pair<std::size_t, std::size_t> tilesBetween(double left, double right) const;
};

/// The layout for measures of these clamped length divisors: folded when any
/// is above 1 (columns 252 / d wide behind a 274-point header, packed into
/// tiles while their widths sum to at most 1008), else four columns per tile
/// behind a 228-point header.
Layout layoutFor(std::span<const int> divisors, std::size_t trackCount);

/// The ruler's section-loop columns: none without measures or with the loop
/// off; else start s = 0 for a negative start, else min(count − 1, start), and
/// end max(s, min(count − 1, end)).
struct LoopColumns {
    std::optional<std::int64_t> start;
    std::int64_t end = 0;
    bool contains(std::int64_t column) const { return start && *start <= column && column <= end; }
};
LoopColumns loopColumnsFor(bool enabled, std::int64_t loopStart, std::int64_t loopEnd, std::size_t measureCount);

enum class RulerTint { white, yellow, orange };
struct RulerLabel {
    std::string text;
    double fontSize = 11;
    bool leftAligned = true;
    RulerTint tint = RulerTint::white;
};
/// "小節 N" ("🔂 小節 N" in the loop), 11 pt, left aligned.
RulerLabel normalRulerLabel(std::int64_t column, bool inLoop);
/// The folded ruler's label by the column's width: the long form from 115 pt,
/// the short form from 62 pt, the shortest below.
RulerLabel foldedRulerLabel(std::int64_t column, double width, int divisor, bool inLoop);

/// The melody pitch window shared by the folded legend and the folded melody
/// cells: rows from `top` down to `bottom`, each `rowHeight` high, below the
/// lane's 18-point label strip.
struct PitchWindow {
    int top = 0;
    int bottom = 0;
    double rowHeight = 13;
    friend bool operator==(const PitchWindow&, const PitchWindow&) = default;
};
/// Fits the melody notes that sound (start inside their measure's shortened
/// length) into a lane of `trackHeight`; without any, centres on the chord
/// notes, or on `displayPitch` when no measure has chord notes.
PitchWindow foldedPitchWindow(std::span<const MeasureBlock* const> measures, double trackHeight,
                              int displayPitch);

} // namespace snapshot
} // namespace quillaro
