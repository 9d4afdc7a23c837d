/*
 * Builds the menu models for the timeline's insert menu and for the three measure-header menus,
 * using the timeline and fretboard as they are at that moment. Small helpers each produce one
 * group of entries (loop settings, copy and paste, equal splits), and the public builders join
 * these groups with section headers and separators through append. Titles take the copied measure,
 * the copied chord and the fretboard chord when the menu is built. Each action keeps only a raw
 * pointer to the timeline (and to the fretboard) plus the measure index, so those models must
 * outlive the menu.
 */
#include "ui/timeline/MeasureMenus.h"

#include "model/FretboardModel.h"
#include "model/TimelineModel.h"

#include <algorithm>

namespace quillaro {

namespace {

// Chord name given to every measure inserted through the empty-measure entries.
constexpr const char* emptyMeasureChord = "C";

QString text(const std::string& s) { return QString::fromStdString(s); }
QString number(std::int64_t n) { return QString::number(n); }

// Returned as a signed value so that it compares directly with the signed measure indices used in
// this file.
std::int64_t measureCount(const TimelineModel& timeline)
{
    return static_cast<std::int64_t>(timeline.blocks.get().size());
}

// The fretboard's chord as it is when the action runs.
void insertFretboardChord(TimelineModel& timeline, FretboardModel& fretboard, std::int64_t at)
{
    timeline.insertChordBlock(fretboard.chordName(), fretboard.frets.get(), fretboard.activeNotes(), at, true);
}

void insertCopiedChord(TimelineModel& timeline, std::int64_t at)
{
    // Does nothing when no chord is copied, so an action built while a chord was copied becomes a
    // no-op once the copy is gone.
    if (const auto& chord = timeline.copiedChord.get())
        timeline.insertChordBlock(chord->name, chord->frets, chord->notes, at, true);
}

// "（小節3: Am）" for a measure copied from measure 3 whose chord is Am.
QString copiedMeasureWording(const CopiedMeasure& copied)
{
    return QStringLiteral("（小節") + number(copied.sourceMeasureNumber) + QStringLiteral(": ") +
           text(copied.block.chordName) + QStringLiteral("）");
}

// Builds the loop entries for measure i. The titles use the one-based number, so for i = 2 the
// start and end entries read measure 3.
MenuItems loopEntries(TimelineModel& timeline, std::int64_t i)
{
    TimelineModel* t = &timeline;
    const QString n = number(i + 1);
    MenuItems items{
        MenuItem::makeAction(QStringLiteral("🔂 この小節のみリピート"), [t, i] { t->setLoopRange(i, i); }),
        MenuItem::makeAction(QStringLiteral("📍 ここからリピート開始 (小節 ") + n + QStringLiteral("〜)"),
                             [t, i] { t->setLoopStartMeasureIndex(i); }),
        MenuItem::makeAction(QStringLiteral("📍 ここでリピート終了 (〜小節 ") + n + QStringLiteral(")"),
                             [t, i] { t->setLoopEndMeasureIndex(i); }),
    };
    // The entry that returns to looping the whole song is offered only while a section loop is
    // enabled.
    if (timeline.isSectionLoopEnabled.get())
        items.push_back(MenuItem::makeAction(QStringLiteral("❌ 全体リピートに戻す"), [t] { t->clearSectionLoop(); }));
    return items;
}

// Copy, overwrite and the two insert pastes; `overwriteEnding` differs
// between the measure menu and the context menu.
MenuItems copyPasteEntries(TimelineModel& timeline, std::int64_t i, bool exists, const QString& overwriteEnding)
{
    // When exists is false (a placeholder column), the only entry that can appear is paste-before,
    // and only if a measure is copied. With nothing copied at a placeholder, the list is empty.
    TimelineModel* t = &timeline;
    MenuItems items;
    if (exists)
        items.push_back(MenuItem::makeAction(QStringLiteral("📋 この小節をコピー (小節 ") + number(i + 1) + QStringLiteral(")"),
                                             [t, i] { t->copyMeasure(i); }));
    const auto& copied = timeline.copiedMeasure.get();
    if (!copied)
        return items;
    // Overwriting needs a real measure at i. Pasting before is still offered at a placeholder
    // index, where it inserts at i.
    if (exists)
        items.push_back(MenuItem::makeAction(QStringLiteral("📥 コピー中の小節（小節") + number(copied->sourceMeasureNumber) +
                                                 QStringLiteral(": ") + text(copied->block.chordName) + overwriteEnding,
                                             [t, i] { t->pasteMeasureOverwriting(i); }));
    items.push_back(MenuItem::makeAction(QStringLiteral("📥 コピー中の小節をこの小節の前に挿入ペースト"),
                                         [t, i] { t->pasteMeasureInserting(i); }));
    // Pasting after measure i inserts at i + 1, so for i = 0 the copy becomes the second measure.
    if (exists)
        items.push_back(MenuItem::makeAction(QStringLiteral("📥 コピー中の小節をこの小節の後ろに挿入ペースト"),
                                             [t, i] { t->pasteMeasureInserting(i + 1); }));
    return items;
}

MenuItems splitEntries(TimelineModel& timeline, std::int64_t i, const QString& prefix)
{
    TimelineModel* t = &timeline;
    MenuItems items;
    // Offers splits into 2, 3, 4 and 5 equal parts. For n = 3 the title reads "1/3 × 3" and the
    // action calls splitMeasure(i, 3).
    for (std::int64_t n = 2; n <= 5; ++n)
        items.push_back(MenuItem::makeAction(prefix + QStringLiteral("1/") + number(n) + QStringLiteral(" × ") + number(n) +
                                                 QStringLiteral("個 に分割"),
                                             [t, i, n] { t->splitMeasure(i, n); }));
    return items;
}

void append(MenuItems& to, MenuItems more)
{
    // Moves the entries out of `more`. It is taken by value so that callers can pass the temporary
    // lists returned by the helpers.
    to.insert(to.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
}

// A negative index, or one at or past the measure count, marks a placeholder column.
bool measureExists(const TimelineModel& timeline, std::int64_t i) { return i >= 0 && i < measureCount(timeline); }

} // namespace

MenuItems timelineInsertMenuItems(TimelineModel& timeline, FretboardModel* fretboard)
{
    TimelineModel* t = &timeline;
    // The copied measure and chord are read once, here. Titles built from them stay as they were
    // when the menu opened, while each action reads the timeline again when it runs.
    const std::optional<CopiedMeasure>& copiedMeasure = timeline.copiedMeasure.get();
    const std::optional<CopiedChord>& copiedChord = timeline.copiedChord.get();
    // Empty without a fretboard; every entry that would show x is then left out as well.
    const QString x = fretboard ? text(fretboard->chordName()) : QString();
    const QString copiedWording = copiedMeasure ? copiedMeasureWording(*copiedMeasure) : QString();
    const QString copiedChordName = copiedChord ? text(copiedChord->name) : QString();

    MenuItems items{MenuItem::makeSection(QStringLiteral("先頭に挿入"))};
    if (fretboard)
        items.push_back(MenuItem::makeAction(QStringLiteral("📌 先頭に「") + x + QStringLiteral("」を挿入"),
                                             [t, fretboard] { insertFretboardChord(*t, *fretboard, 0); }));
    if (copiedMeasure)
        items.push_back(MenuItem::makeAction(QStringLiteral("📥 先頭にコピー中の小節") + copiedWording + QStringLiteral("を挿入ペースト"),
                                             [t] { t->pasteMeasureInserting(0); }));
    if (copiedChord)
        items.push_back(MenuItem::makeAction(QStringLiteral("📌 先頭にコピー中の「") + copiedChordName + QStringLiteral("」を挿入"),
                                             [t] { insertCopiedChord(*t, 0); }));
    // The empty-measure insert is always added, so the head section has at least one entry even
    // with no fretboard and nothing copied.
    items.push_back(MenuItem::makeAction(QStringLiteral("📌 先頭に空の小節を挿入"),
                                         [t] { t->insertEmptyMeasure(0, emptyMeasureChord); }));

    const MeasureList& blocks = timeline.blocks.get();
    // With no measures, the middle section is skipped and only the head and end sections remain.
    if (!blocks.empty()) {
        items.push_back(MenuItem::makeSection(QStringLiteral("途中の小節の前に挿入")));
        // Each submenu inserts at index i, that is, before the measure now at i. For three
        // measures the submenus use indices 0, 1 and 2, and the end section uses 3 when chosen.
        for (std::int64_t i = 0; i < static_cast<std::int64_t>(blocks.size()); ++i) {
            MenuItems before;
            if (fretboard)
                before.push_back(MenuItem::makeAction(QStringLiteral("指板の「") + x + QStringLiteral("」を挿入"),
                                                      [t, fretboard, i] { insertFretboardChord(*t, *fretboard, i); }));
            if (copiedMeasure)
                before.push_back(MenuItem::makeAction(QStringLiteral("📥 コピー中の小節") + copiedWording + QStringLiteral("を挿入ペースト"),
                                                      [t, i] { t->pasteMeasureInserting(i); }));
            if (copiedChord)
                before.push_back(MenuItem::makeAction(QStringLiteral("コピー中の「") + copiedChordName + QStringLiteral("」を挿入"),
                                                      [t, i] { insertCopiedChord(*t, i); }));
            before.push_back(MenuItem::makeAction(QStringLiteral("空の小節を挿入"),
                                                  [t, i] { t->insertEmptyMeasure(i, emptyMeasureChord); }));
            // The submenu title pairs the one-based number with the chord name of the measure
            // currently at i.
            items.push_back(MenuItem::makeSubmenu(QStringLiteral("📍 小節 ") + number(i + 1) + QStringLiteral(" の前（") +
                                                      text(blocks[static_cast<std::size_t>(i)].chordName) +
                                                      QStringLiteral("の前）に挿入"),
                                                  std::move(before)));
        }
    }

    // The end is the number of measures when the entry is chosen.
    items.push_back(MenuItem::makeSection(QStringLiteral("末尾に追加")));
    if (fretboard)
        items.push_back(MenuItem::makeAction(QStringLiteral("➕ 末尾に「") + x + QStringLiteral("」を追加"),
                                             [t, fretboard] { insertFretboardChord(*t, *fretboard, measureCount(*t)); }));
    // Unlike the head and middle sections, the end section has no copied-chord entry and no
    // empty-measure entry.
    if (copiedMeasure)
        items.push_back(MenuItem::makeAction(QStringLiteral("📥 末尾にコピー中の小節") + copiedWording + QStringLiteral("を挿入ペースト"),
                                             [t] { t->pasteMeasureInserting(measureCount(*t)); }));
    return items;
}

MenuItems measureHeaderMeasureMenuItems(TimelineModel& timeline, FretboardModel* fretboard, std::int64_t i)
{
    TimelineModel* t = &timeline;
    // Loop entries and the insert-before entries are added whether or not a measure exists at i.
    // The insert-after, duplicate and split entries need one.
    const bool exists = measureExists(timeline, i);

    MenuItems items{MenuItem::makeSection(QStringLiteral("リピート（ループ）設定"))};
    append(items, loopEntries(timeline, i));
    items.push_back(MenuItem::makeSeparator());
    items.push_back(MenuItem::makeSection(QStringLiteral("この小節をコピー / ペースト")));
    append(items, copyPasteEntries(timeline, i, exists, QStringLiteral("）をこの小節に上書きペースト")));
    items.push_back(MenuItem::makeSeparator());

    items.push_back(MenuItem::makeSection(QStringLiteral("この小節の前後に挿入")));
    const QString x = fretboard ? text(fretboard->chordName()) : QString();
    if (fretboard)
        items.push_back(MenuItem::makeAction(QStringLiteral("この小節の前に「") + x + QStringLiteral("」を挿入"),
                                             [t, fretboard, i] { insertFretboardChord(*t, *fretboard, i); }));
    // The copied chord is offered only for inserting before this measure, not after it.
    if (const auto& chord = timeline.copiedChord.get())
        items.push_back(MenuItem::makeAction(QStringLiteral("この小節の前にコピー中の「") + text(chord->name) + QStringLiteral("」を挿入"),
                                             [t, i] { insertCopiedChord(*t, i); }));
    items.push_back(MenuItem::makeAction(QStringLiteral("この小節の前に空の小節を挿入"),
                                         [t, i] { t->insertEmptyMeasure(i, emptyMeasureChord); }));
    items.push_back(MenuItem::makeSeparator());
    if (exists) {
        if (fretboard)
            items.push_back(MenuItem::makeAction(QStringLiteral("この小節の後ろに「") + x + QStringLiteral("」を挿入"),
                                                 [t, fretboard, i] { insertFretboardChord(*t, *fretboard, i + 1); }));
        // These entries are shown only when exists is true, so duplicate and split always receive
        // a valid index.
        items.push_back(MenuItem::makeAction(QStringLiteral("この小節を複製（すぐ右に追加）"), [t, i] { t->duplicateMeasure(i); }));
        items.push_back(MenuItem::makeSubmenu(QStringLiteral("✂️ この小節を分割する"), splitEntries(timeline, i, QString())));
    }
    return items;
}

MenuItems measureHeaderLengthMenuItems(TimelineModel& timeline, std::int64_t i)
{
    // A placeholder column gets an empty list, so this menu has no entries there.
    if (!measureExists(timeline, i))
        return {};
    TimelineModel* t = &timeline;
    // The stored divisor is clamped to 1..5 so that exactly one entry is marked. For example, a
    // stored 0 marks the full-measure entry and a stored 8 marks the 1/5 entry.
    const std::int64_t current =
        std::clamp<std::int64_t>(timeline.blocks.get()[static_cast<std::size_t>(i)].lengthDivisor, 1, 5);

    MenuItems items{MenuItem::makeSection(QStringLiteral("この小節の有効幅（前半のみ有効）"))};
    // n = 1 keeps the full measure, and n = 2 to 5 keep only the first 1/n of it.
    for (std::int64_t n = 1; n <= 5; ++n) {
        const QString title = n == 1 ? QStringLiteral("1小節 (標準・4拍)")
                                     : QStringLiteral("1/") + number(n) + QStringLiteral("小節 (前半1/") + number(n) +
                                           QStringLiteral("のみ有効)");
        MenuItem entry = MenuItem::makeAction(title, [t, i, n] { t->setMeasureLengthDivisor(i, n); });
        if (n == current)
            entry.withSymbol("checkmark");
        items.push_back(std::move(entry));
    }
    items.push_back(MenuItem::makeSeparator());
    items.push_back(MenuItem::makeSection(QStringLiteral("この小節を同じ長さで分割")));
    // These are the same split entries as in the measure menu's submenu, but here they stand in
    // the flat list with a scissors prefix.
    append(items, splitEntries(timeline, i, QStringLiteral("✂️ ")));
    return items;
}

MenuItems measureHeaderContextMenuItems(TimelineModel& timeline, FretboardModel* fretboard, std::int64_t i)
{
    TimelineModel* t = &timeline;
    const bool exists = measureExists(timeline, i);
    const QString n = number(i + 1);

    MenuItems items;
    // Editing in the upper studio needs both an existing measure and a fretboard. Its separator is
    // added only together with it.
    if (exists && fretboard) {
        items.push_back(MenuItem::makeAction(QStringLiteral("↗ この小節を上部スタジオで編集 (小節 ") + n + QStringLiteral(")"),
                                             [t, fretboard, i] { t->loadMeasureIntoUpperStudio(i, *fretboard); }));
        items.push_back(MenuItem::makeSeparator());
    }
    items.push_back(MenuItem::makeSection(QStringLiteral("小節 ") + n + QStringLiteral(" のコピー / ペースト")));
    append(items, copyPasteEntries(timeline, i, exists, QStringLiteral("）をここに上書きペースト")));
    if (exists)
        items.push_back(MenuItem::makeAction(QStringLiteral("📄 この小節を複製（すぐ右に追加）"), [t, i] { t->duplicateMeasure(i); }));
    items.push_back(MenuItem::makeSeparator());
    items.push_back(MenuItem::makeSection(QStringLiteral("小節 ") + n + QStringLiteral(" のリピート設定")));
    // Here the loop entries come last, while in the measure menu they come first.
    append(items, loopEntries(timeline, i));
    return items;
}

} // namespace quillaro
