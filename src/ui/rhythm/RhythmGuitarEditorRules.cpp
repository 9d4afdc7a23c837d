/*
 * Builds the display text, badge looks and pattern-library menu of the rhythm-guitar editor as
 * plain values, keeping no state of its own. Pitch text flows from the sounding notes through
 * resolveRhythmGuitarPitches into four role lists, each joined into a comma list of pitch-class
 * names, and the title, summary and tooltip functions assemble those role texts around a chord
 * label. The badge functions fill a BadgeLook from a name, a length divisor or a step count.
 * libraryMenu turns the saved patterns and a LibraryMenuActions bundle into MenuItems, binding
 * each per-pattern entry to a copy of its pattern or id.
 */
#include "ui/rhythm/RhythmGuitarEditorRules.h"

#include "core/FretboardTheory.h"
#include "core/NoteEventGeneration.h"
#include "core/StepGridEdits.h"
#include "ui/Palette.h"
#include "ui/UpperStudioEditorMenus.h"

namespace quillaro::rhythmeditor {

namespace {

QString toQString(const std::string& text) { return QString::fromStdString(text); }

} // namespace

// ---- Pitch assignment ----

QString pitchListText(const std::vector<std::uint8_t>& pitches)
{
    // An empty list gives the fixed label なし rather than an empty string, so each role in the
    // summary and tooltip still shows a value after its colon.
    if (pitches.empty())
        return QStringLiteral("なし");
    QStringList names;
    // The list keeps one name per input pitch in input order; repeated names are not merged here.
    for (std::uint8_t pitch : pitches)
        names << toQString(FretboardTheory::pitchClassName(pitch));
    return names.join(QStringLiteral(", "));
}

RolePitchTexts rolePitchTexts(const std::vector<std::uint8_t>& soundingNotes)
{
    const RhythmGuitarPitches pitches = resolveRhythmGuitarPitches(soundingNotes);
    // Brace initialisation fills RolePitchTexts in member order, so these four calls must stay in
    // the order bassLow, bassHigh, chordLow, chordHigh or the labels would swap.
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
    // Reuses assignmentTitle for the first line, then puts the bass pair and the chord pair on
    // separate lines with a closing hint line.
    return assignmentTitle(chordLabel) + QStringLiteral("\nベース低: ") + texts.bassLow + QStringLiteral(" / ベース高: ")
           + texts.bassHigh + QStringLiteral("\n和音低: ") + texts.chordLow + QStringLiteral(" / 和音高: ")
           + texts.chordHigh + QStringLiteral("\n（クリックで一覧ポップアップ表示）");
}

QString assignmentListTitle(const QString& chordLabel)
{
    return QStringLiteral("割り当て一覧 (") + chordLabel + QStringLiteral(")");
}

// ---- Header ----

QString auditionTooltip(bool realtimeSync, bool rhythmAudition, const QString& chordLabel)
{
    // Without realtime sync the button auditions the editor pattern with the fretboard chord; with
    // sync on, the text reports whether the timeline plays the rhythm chord, chosen by
    // rhythmAudition.
    if (!realtimeSync)
        return QStringLiteral("左側の指板コード（") + chordLabel + QStringLiteral("）を適用してこのリズムパターンをループ試聴");
    return rhythmAudition ? QStringLiteral("同期中 ON：タイムライン側でリズム和音を再生します（クリックでミュート）")
                          : QStringLiteral("同期中 OFF：試聴未押下のためタイムライン側はミュート扱いです（クリックでON）");
}

// ---- Badges ----

BadgeLook libraryBadge(const std::string& currentName, const std::string& defaultName)
{
    // The default pattern is recognised by name equality alone, so a current name equal to the
    // default name gets the star and yellow outline whichever pattern it came from.
    const bool defaultShown = currentName == defaultName;
    BadgeLook look;
    look.symbol = defaultShown ? "star.fill" : "music.note.list";
    look.symbolColor = defaultShown ? colors::yellow() : colors::orange();
    look.text = toQString(currentName);
    look.content = colors::orange();
    look.fill = colors::orange(0.18);
    look.outline = defaultShown ? colors::yellow(0.55) : colors::orange(0.35);
    return look;
}

BadgeLook widthBadge(std::int64_t lengthDivisor, const std::string& lengthLabel)
{
    // A divisor below 2 (for example 1) is a full-length measure and gets yellow text on a faint
    // yellow fill; 2 or more, such as a half measure, flips to black text on solid yellow so a
    // shortened width stands out.
    const bool whole = lengthDivisor < 2;
    BadgeLook look;
    look.text = QStringLiteral("幅:") + toQString(lengthLabel);
    look.content = whole ? colors::yellow() : colors::black();
    look.fill = whole ? colors::yellow(0.15) : colors::yellow();
    look.outline = colors::clear();
    return look;
}

BadgeLook subdivisionBadge(std::int64_t subdivisions)
{
    BadgeLook look;
    // The count passes through stepgrid::clampedSteps before display, so the badge shows the
    // clamped value, not the raw argument.
    look.text = QString::number(stepgrid::clampedSteps(subdivisions)) + QStringLiteral("等分");
    look.content = colors::cyan();
    look.fill = colors::cyan(0.15);
    look.outline = colors::clear();
    return look;
}

// ---- Pattern-library menu ----

MenuItems libraryMenu(const std::vector<SavedRhythmGuitarPattern>& library, const std::string& currentName,
                      const std::string& defaultName, const std::vector<std::string>& measureChordNames,
                      const LibraryMenuActions& a)
{
    MenuItems items{MenuItem::makeSection(QStringLiteral("試聴エディターに読み込む（タイムライン未反映）"))};
    for (const SavedRhythmGuitarPattern& pattern : library)
        items.push_back(patternLoadItem(pattern.name, toQString(pattern.name), currentName, defaultName,
                                        [load = a.load, pattern] {
                                            if (load)
                                                load(pattern);
                                        }));

    items.push_back(MenuItem::makeSeparator());
    for (MenuItem& item : applyToTimelineSection(QStringLiteral("タイムライン（リズム和音）へ適用"), measureChordNames,
                                                 a.applyToAll, a.applyToMeasure))
        items.push_back(std::move(item));

    items.push_back(MenuItem::makeSeparator());
    items.push_back(MenuItem::makeSection(QStringLiteral("既定設定・編集（現在: ") + toQString(defaultName)
                                          + QStringLiteral("）")));
    items.push_back(MenuItem::makeAction(QStringLiteral("⭐ このパターンを既定（デフォルト）に設定"), a.setEditorAsDefault));
    // The default-chooser submenu and, below, the removal submenu are added only when patterns
    // exist, so an empty library shows neither.
    if (!library.empty()) {
        MenuItems defaults;
        for (const SavedRhythmGuitarPattern& pattern : library) {
            MenuItem item = MenuItem::makeAction(toQString(pattern.name), [choose = a.chooseDefault, pattern] {
                if (choose)
                    choose(pattern);
            });
            // Marks with a star every entry whose name equals the default name.
            if (pattern.name == defaultName)
                item.withSymbol("star.fill");
            defaults.push_back(std::move(item));
        }
        items.push_back(MenuItem::makeSubmenu(QStringLiteral("⭐ 保存済みパターンから既定を選ぶ"), std::move(defaults)));
    }
    items.push_back(MenuItem::makeAction(QStringLiteral("🧹 エディターをクリア（無音）"), a.clear));

    items.push_back(MenuItem::makeSeparator());
    items.push_back(MenuItem::makeSection(QStringLiteral("ファイル")));
    items.push_back(MenuItem::makeAction(QStringLiteral("💾 名前をつけて保存..."), a.saveToFile));
    items.push_back(MenuItem::makeAction(QStringLiteral("📂 ファイルを開く..."), a.openFile));
    items.push_back(MenuItem::makeAction(QStringLiteral("📁 保存先フォルダをファイルマネージャで開く"), a.revealFolder));

    if (!library.empty()) {
        MenuItems removals;
        for (const SavedRhythmGuitarPattern& pattern : library)
            removals.push_back(MenuItem::makeAction(QStringLiteral("「") + toQString(pattern.name)
                                                        + QStringLiteral("」を削除"),
                                                    [remove = a.remove, id = pattern.id] {
                                                        if (remove)
                                                            remove(id);
                                                    }));
        items.push_back(MenuItem::makeSeparator());
        items.push_back(MenuItem::makeSubmenu(QStringLiteral("🗑 パターンを削除"), std::move(removals)));
    }
    return items;
}

} // namespace quillaro::rhythmeditor
