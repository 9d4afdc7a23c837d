/*
 * Holds the stateless rules of the melody editor: the size metrics of the inline and popped-out
 * forms, the titles and looks of its buttons, the pitch-span and note-bar geometry, the clamping
 * of dragged notes, and the builders of its context menus. Each function takes plain values and
 * returns a value or a list of `MenuItems`. Menu actions capture what they need by value (the
 * notes, selection, step and pitch), so a built menu stays usable after its inputs change. The
 * only lasting data are the two static `FormMetrics`.
 */
#include "ui/melody/MelodyEditorRules.h"

#include "core/FretboardTheory.h"
#include "core/StepGridEdits.h"
#include "ui/Palette.h"
#include "ui/PointerGestures.h"
#include "ui/editors/PatternEditorKit.h"

#include <algorithm>
#include <cmath>

namespace quillaro::melodyeditor {

namespace {

constexpr double minimumGridWidth = 120;
constexpr double minimumBarWidth = 8;
constexpr std::int64_t widestDivisor = 5;

QString toQString(const std::string& text) { return QString::fromStdString(text); }

} // namespace

const FormMetrics& formMetrics(bool poppedOut)
{
    // Both forms are built once on first use and returned by reference, so callers may keep the
    // reference. The values are positional, in the order `FormMetrics` declares its fields.
    static const FormMetrics inlineForm{8,    12,  4,   38,  10,  inlineScrollKey, QStringLiteral("主旋律/アドリブ"),
                                        10.5, 11,  7.5, 3.5, 1.5, 8,  9,  6,  3,  8.5, 5, 1.5, 7, 6};
    static const FormMetrics popoutForm{12, 0,   6,  50,  16,  popoutScrollKey,
                                        QStringLiteral("主旋律/アドリブ 拡大エディター"),
                                        12, 13,  9.5, 5,  2,   9.5, 10.5, 8, 4, 10, 8, 1.8, 9, 8.5};
    return poppedOut ? popoutForm : inlineForm;
}

LoopButtonLook loopButtonLook(bool playing, bool sync, bool melodyAudition)
{
    namespace pe = patterneditor;
    const pe::AuditionButtonLook shared = pe::auditionButtonLook(playing, sync, melodyAudition);
    LoopButtonLook look;
    look.symbol = shared.symbol;
    look.text = shared.text;
    look.foreground = shared.foreground;
    look.fill = shared.fill;
    // Only the two synced states are outlined here.
    look.outline = sync && !playing ? shared.outline : colors::clear();
    look.tooltip = pe::auditionTooltip(
        sync, melodyAudition, QStringLiteral("主旋律"),
        QStringLiteral("主旋律/アドリブをループ試聴（リズム和音・パーカッションの試聴と自動同期）"));
    return look;
}

QString allPartsButtonTitle(bool sync, bool transportPlaying, bool allSyncAuditionsOn, bool anyPreviewPlaying)
{
    // The synced, playing case is tested first, so it wins over a running preview. For example,
    // sync on, transport playing and all auditions on gives the mute-all title even if a preview
    // plays.
    if (sync && transportPlaying)
        return allSyncAuditionsOn ? QStringLiteral("全ミュート") : QStringLiteral("全パートON");
    if (anyPreviewPlaying)
        return QStringLiteral("全停止");
    return sync ? QStringLiteral("ONパート試聴") : QStringLiteral("全パート同時試聴");
}

QString syncButtonTitle(std::int64_t measureIndex, bool sync)
{
    // `measureIndex` counts from zero, so index 2 shows measure 3.
    return QStringLiteral("🔄 小節") + QString::number(measureIndex + 1)
           + (sync ? QStringLiteral("に同期反映中") : QStringLiteral("に同期反映"));
}

bool popoutToggleCloses(bool isOpen, bool windowExists, bool windowVisible)
{
    return isOpen && windowExists && windowVisible;
}

// ---- Grid ----

std::vector<std::uint8_t> PitchSpan::pitches() const
{
    std::vector<std::uint8_t> out;
    // Rows run from `top` down to `bottom`, both included. For example, top 64 and bottom 60 give
    // 64, 63, 62, 61, 60. If `top` is below `bottom`, the result is empty. Counting in `int` lets
    // the loop stop cleanly when `bottom` is 0.
    for (int p = top; p >= bottom; --p)
        out.push_back(static_cast<std::uint8_t>(p));
    return out;
}

PitchSpan pitchSpan(const std::vector<Guitar2Note>& notes, const std::vector<std::uint8_t>& sounding)
{
    const melodygrid::PitchRows rows = melodygrid::pitchRows(sounding, notes);
    return {rows.top, rows.bottom};
}

double gridWidth(double areaWidth, double pitchColumnWidth)
{
    // The grid never gets narrower than 120. For example, an area of 150 with a column of 38 gives
    // 112, which is raised to 120.
    return std::max(areaWidth - pitchColumnWidth, minimumGridWidth);
}

QRectF noteRect(const Guitar2Note& note, double stepWidth, double rowHeight, int topPitch)
{
    // A note above `topPitch` is pinned to the first row. Other notes sit one row per semitone
    // below it; for example, with row height 12, top 72 and note 69, y is 36.
    const double y = note.note > topPitch ? 0 : rowHeight * (topPitch - note.note);
    // The bar is at least 8 wide, so a zero-length note stays visible and clickable.
    const double width = std::max(stepWidth * double(note.durationSteps), minimumBarWidth);
    return {stepWidth * double(note.stepIndex), y, width, rowHeight};
}

QString pitchRowLabel(int pitch, bool sounding)
{
    const QString name = toQString(FretboardTheory::noteName(static_cast<std::uint8_t>(std::clamp(pitch, 0, 127))));
    return sounding ? name + QStringLiteral(" ●") : name;
}

std::optional<double> playedWidth(double gridWidth, std::int64_t lengthDivisor)
{
    // A divisor below 2 gives no played width. Divisors above 5 count as 5. For example, grid
    // width 600 with divisor 3 gives 200, and with divisor 8 gives 120.
    if (lengthDivisor < 2)
        return std::nullopt;
    return gridWidth / double(std::min(lengthDivisor, widestDivisor));
}

// ---- Note items ----

double noteBarWidth(double stepWidth, std::int64_t durationSteps, double resizeDelta)
{
    // During a resize the bar never shrinks below one step or 8. For example, step 20, duration 3
    // and delta −50 gives max(8, 20, 10) = 20.
    return std::max({minimumBarWidth, stepWidth, stepWidth * double(durationSteps) + resizeDelta});
}

NoteTarget singleMoveTarget(const Guitar2Note& note, melodygrid::MoveDelta delta, std::int64_t subdivisions,
                            const PitchSpan& span)
{
    NoteTarget target;
    // The step is clamped to 0…subdivisions−1. A count of 0 is treated as 1, so the range is never
    // empty. For example, step 14 plus 3 with 16 subdivisions lands on 15.
    target.step = std::clamp<std::int64_t>(stepgrid::boundedStep(note.stepIndex) + delta.steps, 0,
                                           std::max<std::int64_t>(subdivisions, 1) - 1);
    // Rows count downward, so a positive `rows` lowers the pitch. With no vertical movement the
    // note keeps its pitch even if it lies outside the span; otherwise the new pitch is clamped
    // into the span.
    target.pitch = delta.rows == 0
                       ? note.note
                       : static_cast<std::uint8_t>(std::clamp<std::int64_t>(note.note - delta.rows, span.bottom,
                                                                             span.top));
    return target;
}

int draggedPitch(int note, double dy, double rowHeight, const PitchSpan& span)
{
    // A drag downward (positive dy) lowers the pitch by whole rows, and the result always stays
    // within the span.
    return std::clamp(note - roundedUnits(dy, rowHeight), span.bottom, span.top);
}

// ---- Menus ----

MenuItems libraryMenu(const std::vector<SavedMelodyPattern>& library, const LibraryMenuActions& actions)
{
    // Save and clear are always offered. The load section is added only when the library has
    // patterns.
    MenuItems items{MenuItem::makeSection(QStringLiteral("保存・クリア")),
                    MenuItem::makeAction(QStringLiteral("💾 現在の主旋律をパターン保存..."), actions.save),
                    MenuItem::makeAction(QStringLiteral("🧹 主旋律をクリア"), actions.clear)};
    if (library.empty())
        return items;
    items.push_back(MenuItem::makeSection(QStringLiteral("保存済みパターンを読み込む")));
    for (const SavedMelodyPattern& pattern : library)
        items.push_back(
            MenuItem::makeAction(toQString(pattern.name), [load = actions.load, pattern] { load(pattern); }));
    return items;
}

MenuItems focusMenu(const std::vector<Guitar2Note>& notes, const std::vector<std::uint8_t>& sounding,
                    const std::function<void(std::uint8_t)>& focus)
{
    MenuItems items;
    std::vector<std::uint8_t> written;
    for (const Guitar2Note& n : notes)
        written.push_back(n.note);
    // A focus item for the written notes or the sounding notes appears only when `midpointPitch`
    // yields a pitch. An empty list, for example, gives no item.
    if (const auto middle = stepgrid::midpointPitch(written))
        items.push_back(MenuItem::makeAction(QStringLiteral("🎯 打ち込んだ音にフォーカス"),
                                             [focus, p = *middle] { focus(p); }));
    if (const auto middle = stepgrid::midpointPitch(sounding))
        items.push_back(MenuItem::makeAction(QStringLiteral("🎸 指板コード音にフォーカス"),
                                             [focus, p = *middle] { focus(p); }));
    items.push_back(MenuItem::makeSeparator());
    // These fixed jumps are offered whatever notes exist, after the separator.
    const std::pair<const char*, std::uint8_t> ranges[] = {
        {"C6 高音域", 84}, {"C5 中高音域", 72}, {"C4 中音域", 60}, {"E2 低音域", 40}};
    for (const auto& [title, pitch] : ranges)
        items.push_back(MenuItem::makeAction(QString::fromUtf8(title), [focus, p = pitch] { focus(p); }));
    return items;
}

MenuItems subdivisionMenu(const std::function<void(std::int64_t)>& choose)
{
    return patterneditor::stepCountMenu(std::nullopt, choose);
}

MenuItems widthMenu(const std::function<void(std::int64_t)>& choose)
{
    return patterneditor::lengthDivisorMenu(std::nullopt, std::nullopt, choose);
}

MenuItems gridMenu(const std::optional<CopiedGuitar2Notes>& copied, std::int64_t step, std::uint8_t pitch,
                   const GridMenuActions& actions)
{
    const QString name = toQString(FretboardTheory::noteName(pitch));
    const QString position = QString::number(step + 1);
    MenuItems items;
    // Paste items appear only when a copy with at least one note exists. The three variants paste
    // at this step with this pitch, at this step keeping the original pitches, and with the
    // original step and pitch kept (the last argument true).
    if (copied && !copied->notes.empty()) {
        const auto paste = actions.paste;
        items.push_back(MenuItem::makeSection(QStringLiteral("コピー中: ") + toQString(copied->summaryLabel())));
        items.push_back(MenuItem::makeAction(QStringLiteral("📥 ここにペースト（") + name + QStringLiteral("・位置")
                                                 + position + QStringLiteral("）"),
                                             [paste, step, pitch] { paste(step, pitch, false); }));
        items.push_back(MenuItem::makeAction(QStringLiteral("📥 元の音程のままこの拍位置（位置") + position
                                                 + QStringLiteral("）へペースト"),
                                             [paste, step] { paste(step, std::nullopt, false); }));
        items.push_back(MenuItem::makeAction(QStringLiteral("📥 元の拍位置・音程のままここへペースト"),
                                             [paste, step] { paste(step, std::nullopt, true); }));
        items.push_back(MenuItem::makeSeparator());
    }
    items.push_back(MenuItem::makeAction(QStringLiteral("🎵 ここにノートを配置（") + name + QStringLiteral("）"),
                                         [place = actions.place, step, pitch] { place(step, pitch); }));
    return items;
}

MenuItems noteMenu(const Guitar2Note& note, const std::set<Uuid>& selection,
                   const std::optional<CopiedGuitar2Notes>& copied, const NoteMenuActions& a)
{
    MenuItems items;
    const std::size_t count = selection.size();
    // The group items appear only when the clicked note is part of a selection of two or more.
    // Otherwise only the single-note items below are built. Each action captures the selection as
    // it is at this moment.
    if (selection.contains(note.id) && count >= 2) {
        const QString n = QString::number(count);
        items.push_back(MenuItem::makeSection(QStringLiteral("選択中の ") + n + QStringLiteral(" 個のノート")));
        items.push_back(MenuItem::makeAction(QStringLiteral("📋 選択中の ") + n + QStringLiteral(" 個をコピー"),
                                             [copy = a.copy, selection] { copy(selection); }));
        // The deltas are in semitones: one semitone or one octave, up or down.
        const std::pair<const char*, std::int64_t> shifts[] = {{"⬆ 選択ノートを +1 半音上げる", 1},
                                                               {"⬇ 選択ノートを -1 半音下げる", -1},
                                                               {"⬆ 選択ノートを +1 オクターブ上げる", 12},
                                                               {"⬇ 選択ノートを -1 オクターブ下げる", -12}};
        for (const auto& [title, delta] : shifts)
            items.push_back(MenuItem::makeAction(QString::fromUtf8(title), [transpose = a.transpose, selection,
                                                                            d = delta] { transpose(selection, d); }));
        items.push_back(MenuItem::makeAction(QStringLiteral("🗑 選択中の ") + n + QStringLiteral(" 個を削除"),
                                             [removeSelected = a.removeSelected, selection] { removeSelected(selection); })
                            .asDestructive());
        items.push_back(MenuItem::makeAction(QStringLiteral("選択を解除"), a.clearSelection));
        items.push_back(MenuItem::makeSeparator());
    }
    const QString name = toQString(FretboardTheory::noteName(note.note));
    items.push_back(MenuItem::makeAction(QStringLiteral("📋 このノートをコピー (") + name + QStringLiteral(")"),
                                         [copy = a.copy, id = note.id] { copy({id}); }));
    if (copied && !copied->notes.empty())
        items.push_back(MenuItem::makeAction(QStringLiteral("📥 コピー中 (") + toQString(copied->summaryLabel())
                                                 + QStringLiteral(") をこの位置へペースト"),
                                             [paste = a.pasteHere, step = note.stepIndex, pitch = note.note] {
                                                 paste(step, pitch);
                                             }));
    items.push_back(MenuItem::makeAction(QStringLiteral("🗑 このノートを削除"), [remove = a.remove, id = note.id] {
        remove(id);
    }).asDestructive());
    items.push_back(MenuItem::makeSeparator());
    // This always offers four fixed lengths, from 1 to 4 steps.
    for (std::int64_t length = 1; length <= 4; ++length)
        items.push_back(MenuItem::makeAction(QStringLiteral("音の長さを%1マスにする").arg(length),
                                             [setLength = a.setLength, id = note.id, length] { setLength(id, length); }));
    return items;
}

} // namespace quillaro::melodyeditor
