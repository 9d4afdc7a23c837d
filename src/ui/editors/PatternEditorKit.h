#pragma once

// What the step-pattern editors of the upper studio (rhythm guitar and
// percussion) share, as pure functions of their arguments: the looks of the
// header's chips and buttons, the preview level's icon and percentage, the
// chips and menus of the settings row, and the pattern-library menu.

#include "ui/ChipButton.h"
#include "ui/LabelRow.h"
#include "ui/MenuItem.h"

#include <QColor>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quillaro::patterneditor {

// ---- Header ----

// The panel's title: a coloured symbol beside the bold 12 pt title.
Chip titleChip(std::string symbol, QColor symbolColor, const QString& title);

// "n選択✕" in black on yellow, and its tooltip.
Chip selectionChip(std::size_t count);
QString selectionChipTooltip(std::size_t count);

// The audition button of a part: from whether the part's preview plays,
// whether the realtime measure sync is on, and whether the part sounds in the
// measure loaded into the upper studio.
struct AuditionButtonLook {
    std::string symbol;
    QString text;
    QColor foreground;
    QColor fill;
    QColor outline;
    friend bool operator==(const AuditionButtonLook&, const AuditionButtonLook&) = default;
};
AuditionButtonLook auditionButtonLook(bool playing, bool sync, bool partAudition);
Chip auditionButtonChip(const AuditionButtonLook& look);

// The tooltip does not depend on whether the preview plays. `partName` names
// the part in the synced texts ("パーカッション"); `unsynced` is the part's own.
QString auditionTooltip(bool sync, bool partAudition, const QString& partName, const QString& unsynced);

// The metronome's dot while the preview plays with the metronome on: orange
// on the loop's first quarter, cyan on the others; none otherwise.
std::optional<QColor> metronomeDot(bool metronomeOn, bool playing, std::int64_t activeQuarterBeat);
Chip metronomeChip(bool on, std::optional<QColor> dot);
QString metronomeTooltip(bool on);

// ---- Preview level ----

// At 0.005 or less the level counts as silent for the icon.
bool previewLevelSilent(float volume);
const char* previewLevelSymbol(float volume);
// volume × 100 in single precision, halves away from zero.
int previewLevelPercent(float volume);

// ---- Settings row ----

// A menu chip: the label on a tint, optionally outlined.
struct MenuChipStyle {
    double paddingH = 5;
    double paddingV = 3;
    double cornerRadius = 5;
    double outlineWidth = 0.8;
};
Chip menuChip(LabelRow label, QColor fill, QColor outline, const MenuChipStyle& style);

// The width chip's text and fill: yellow on a faint yellow (`faintAlpha`) for
// a whole measure (a divisor below 2), black on opaque yellow otherwise.
struct WidthChipColors {
    QColor text;
    QColor fill;
};
WidthChipColors widthChipColors(std::int64_t lengthDivisor, double faintAlpha);

// The five widths 1…5 ("1小節 (標準・4拍)", "1/n小節 (前半1/nのみ有効)"),
// under `section` when given; with `current`, the width it names (clamped to
// 1…5) carries the check mark.
MenuItems lengthDivisorMenu(const std::optional<QString>& section, std::optional<std::int64_t> current,
                            const std::function<void(std::int64_t)>& choose);
inline const QString editorWidthSection = QStringLiteral("新規小節の有効幅（前半だけ有効・試聴も前半ループ）");
inline const QString widthChipTooltip =
    QStringLiteral("小節の有効幅（1 / 1/2 / 1/3 / 1/4 / 1/5）を選択。後半が薄くなり前半だけで試聴ループします");

// The nine step counts ("n等分"), unmarked, under `section` when given.
MenuItems stepCountMenu(const std::optional<QString>& section, const std::function<void(std::int64_t)>& choose);

// ---- Pattern library ----

// The current pattern's name in a library chip, at most `maxWidth` wide (0:
// unlimited); an edited mark ("*") at its end is a part of its own, so a cut
// name keeps it.
void appendPatternName(LabelRow& row, const std::string& name, const QFont& font, double maxWidth = 0);

// One saved pattern of the load list: "checkmark" when its name is the
// current pattern's, else "star.fill" when it is the default's; " (既定)"
// follows the name (and `detail`) whenever it is the default's.
MenuItem libraryRow(const std::string& name, const QString& detail, const std::string& currentName,
                    const std::string& defaultName, std::function<void()> load);

struct PatternLibraryMenu {
    std::vector<MenuItem> loadRows;   // under "試聴エディターに読み込む（タイムライン未反映）"
    QString applySection;             // "タイムライン（…）へ適用"
    std::function<void()> applyToAll;
    std::vector<std::string> measureChordNames; // one apply entry per measure
    std::function<void(std::int64_t measureIndex)> applyToMeasure;
    std::string defaultName;
    std::function<void()> setAsDefault;
    std::vector<MenuItem> chooseDefaultRows; // a submenu after "set as default" when not empty
    std::function<void()> clear;
    std::function<void()> saveAs;
    std::function<void()> open;
    std::function<void()> revealFolder;
    std::vector<MenuItem> deleteRows; // a divider and a submenu at the end when not empty
};
MenuItems patternLibraryMenu(const PatternLibraryMenu& menu);

} // namespace quillaro::patterneditor
