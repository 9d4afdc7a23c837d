/*
 * Builds the texts, chips and library menu of the rhythm-guitar editor as free functions that take
 * plain values and callbacks and touch no widget or model. The pitch texts resolve the fretboard's
 * sounding notes into four role lists through resolveRhythmGuitarPitches and render each list as
 * pitch class names; the assignment strings combine those texts with a chord label. libraryMenu
 * fills a PatternLibraryMenu from the saved patterns and the action set, wrapping each per-pattern
 * callback so an empty std::function is skipped instead of called.
 */
#include "ui/editors/RhythmGuitarEditorRules.h"

#include "core/FretboardTheory.h"
#include "core/NoteEventGeneration.h"
#include "ui/Fonts.h"
#include "ui/Palette.h"
#include "ui/cells/StepGrid.h"
#include "ui/editors/PatternEditorKit.h"

namespace quillaro::rhythmeditor {

namespace pe = patterneditor;

namespace {

QString toQString(const std::string& text) { return QString::fromStdString(text); }

// The badges of the settings row: 6 × 3 pt padding, 4 pt corners.
constexpr pe::MenuChipStyle badgeStyle{6, 3, 4, 1};

// Returns an empty label row with only spacing and colour set; callers append its parts.
LabelRow badgeLabel(double spacing, QColor color)
{
    LabelRow row;
    row.spacing = spacing;
    row.color = color;
    return row;
}

} // namespace

// ---- Pitch assignment ----

QString pitchListText(const std::vector<std::uint8_t>& pitches)
{
    // An empty list yields the placeholder instead of an empty string.
    if (pitches.empty())
        return QStringLiteral("なし");
    QStringList names;
    // Each pitch adds one name, so two pitches of the same class appear twice; the list's order is
    // kept.
    for (std::uint8_t pitch : pitches)
        names << toQString(FretboardTheory::pitchClassName(pitch));
    return names.join(QStringLiteral(", "));
}

RolePitchTexts rolePitchTexts(const std::vector<std::uint8_t>& soundingNotes)
{
    // Resolves once, then renders the four lists in the order of RolePitchTexts' fields: bass low,
    // bass high, chord low, chord high.
    const RhythmGuitarPitches pitches = resolveRhythmGuitarPitches(soundingNotes);
    return {pitchListText(pitches.bassLow), pitchListText(pitches.bassHigh), pitchListText(pitches.chordLow),
            pitchListText(pitches.chordHigh)};
}

QString assignmentTitle(const QString& chordLabel)
{
    return QStringLiteral("割り当て (") + chordLabel + QStringLiteral("):");
}

QString assignmentSummary(const RolePitchTexts& texts)
{
    return QStringLiteral("ベース低:") + texts.bassLow + QStringLiteral(" ベース高:") + texts.bassHigh
           + QStringLiteral(" 和音低:") + texts.chordLow + QStringLiteral(" 和音高:") + texts.chordHigh;
}

QString assignmentTooltip(const QString& chordLabel, const RolePitchTexts& texts)
{
    // Three lines follow the title: the two bass roles, the two chord roles, then the click hint.
    return assignmentTitle(chordLabel) + QStringLiteral("\nベース低: ") + texts.bassLow + QStringLiteral(" / ベース高: ")
           + texts.bassHigh + QStringLiteral("\n和音低: ") + texts.chordLow + QStringLiteral(" / 和音高: ")
           + texts.chordHigh + QStringLiteral("\n（クリックで一覧ポップアップ表示）");
}

QString assignmentListTitle(const QString& chordLabel)
{
    return QStringLiteral("割り当て一覧 (") + chordLabel + QStringLiteral(")");
}

// ---- Header ----

QString unsyncedAuditionTooltip(const QString& chordLabel)
{
    return QStringLiteral("左側の指板コード（") + chordLabel + QStringLiteral("）を適用してこのリズムパターンをループ試聴");
}

// ---- Settings row ----

Chip libraryChip(const std::string& currentName, const std::string& defaultName)
{
    // The default is recognised by name equality alone.
    const bool defaultShown = currentName == defaultName;
    LabelRow label = badgeLabel(3, colors::orange());
    label.parts.push_back(defaultShown ? LabelPart::makeSymbol("star.fill", 9).inColor(colors::yellow())
                                       : LabelPart::makeSymbol("music.note.list", 9));
    pe::appendPatternName(label, currentName, systemFont(10, FontWeight::bold));
    label.parts.push_back(LabelPart::makeSymbol("chevron.down", 6));
    // The fill is orange either way; only the outline switches to yellow for the default.
    return pe::menuChip(std::move(label), colors::orange(0.18),
                        defaultShown ? colors::yellow(0.55) : colors::orange(0.35), badgeStyle);
}

Chip widthChip(std::int64_t lengthDivisor, const std::string& lengthLabel)
{
    // The colours depend on the length divisor, with 0.15 as the fill strength; the outline is
    // clear.
    const pe::WidthChipColors tint = pe::widthChipColors(lengthDivisor, 0.15);
    LabelRow label = badgeLabel(2, tint.text);
    label.parts.push_back(LabelPart::makeText(QStringLiteral("幅:") + toQString(lengthLabel),
                                              systemFont(10, FontWeight::bold, FontDesign::monospaced)));
    label.parts.push_back(LabelPart::makeSymbol("chevron.down", 6.5));
    return pe::menuChip(std::move(label), tint.fill, colors::clear(), badgeStyle);
}

Chip subdivisionChip(std::int64_t subdivisions)
{
    LabelRow label = badgeLabel(2, colors::cyan());
    // Shows shownSteps of the stored count rather than the raw value.
    label.parts.push_back(LabelPart::makeText(QString::number(shownSteps(subdivisions)) + QStringLiteral("等分"),
                                              systemFont(10.5, FontWeight::bold, FontDesign::monospaced)));
    label.parts.push_back(LabelPart::makeSymbol("chevron.down", 7));
    return pe::menuChip(std::move(label), colors::cyan(0.15), colors::clear(), badgeStyle);
}

MenuItems libraryMenu(const std::vector<SavedRhythmGuitarPattern>& library, const std::string& currentName,
                      const std::string& defaultName, const std::vector<std::string>& measureChordNames,
                      const LibraryMenuActions& a)
{
    pe::PatternLibraryMenu menu;
    for (const SavedRhythmGuitarPattern& pattern : library) {
        // Each lambda copies both the callback and the pattern, and checks the callback before
        // calling, so an unset action makes the row do nothing.
        menu.loadRows.push_back(pe::libraryRow(pattern.name, {}, currentName, defaultName, [load = a.load, pattern] {
            if (load)
                load(pattern);
        }));
        MenuItem defaultRow = MenuItem::makeAction(toQString(pattern.name), [choose = a.chooseDefault, pattern] {
            if (choose)
                choose(pattern);
        });
        // The star goes on every pattern whose name equals the default, so duplicate names would
        // each get one.
        if (pattern.name == defaultName)
            defaultRow.withSymbol("star.fill");
        menu.chooseDefaultRows.push_back(std::move(defaultRow));
        // The delete row captures only the pattern's id and is marked destructive.
        menu.deleteRows.push_back(
            MenuItem::makeAction(QStringLiteral("「") + toQString(pattern.name) + QStringLiteral("」を削除"),
                                 [remove = a.remove, id = pattern.id] {
                                     if (remove)
                                         remove(id);
                                 })
                .asDestructive());
    }
    menu.applySection = QStringLiteral("タイムライン（リズム和音）へ適用");
    // The remaining actions pass through as given, without the empty check used for the
    // per-pattern rows.
    menu.applyToAll = a.applyToAll;
    menu.measureChordNames = measureChordNames;
    menu.applyToMeasure = a.applyToMeasure;
    menu.defaultName = defaultName;
    menu.setAsDefault = a.setEditorAsDefault;
    menu.clear = a.clear;
    menu.saveAs = a.saveToFile;
    menu.open = a.openFile;
    menu.revealFolder = a.revealFolder;
    return pe::patternLibraryMenu(menu);
}

} // namespace quillaro::rhythmeditor
