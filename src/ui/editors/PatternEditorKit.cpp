/*
 * Builds the chips, tooltips and menus the step-pattern editors share, each computed from its
 * arguments alone, with no state kept between calls. Chip builders fill a label row (symbol, text,
 * optional dot) and a style; the audition and metronome pairs first choose a look from a few flags
 * and then turn it into a chip. Menu builders return MenuItems whose actions hold copies of the
 * caller's callbacks; the width, step-count and per-measure entries check their callback before
 * calling, so an empty one gives an entry that does nothing.
 */
#include "ui/editors/PatternEditorKit.h"

#include "ui/Fonts.h"
#include "ui/Palette.h"
#include "ui/cells/StepGrid.h"
#include "ui/timeline/TrackHeaderControls.h"

#include <algorithm>

namespace quillaro::patterneditor {

namespace {

// The widest length divisor offered; the width menu lists 1 up to this and clamps its check mark
// into that range.
constexpr std::int64_t widestDivisor = 5;

} // namespace

Chip titleChip(std::string symbol, QColor symbolColor, const QString& title)
{
    Chip chip;
    chip.label.spacing = 4;
    chip.label.color = colors::primaryLabel();
    chip.label.parts.push_back(LabelPart::makeSymbol(std::move(symbol), 12).inColor(symbolColor));
    chip.label.parts.push_back(LabelPart::makeText(title, systemFont(12, FontWeight::bold)));
    // No padding, radius or fill, so the title reads as plain text in the header row.
    chip.style.paddingH = 0;
    chip.style.paddingV = 0;
    chip.style.cornerRadius = 0;
    return chip;
}

Chip selectionChip(std::size_t count)
{
    return badgeChip(QString::number(count) + QStringLiteral("選択✕"), systemFont(8, FontWeight::black),
                     colors::black(), colors::yellow(), 3, 4, 1.5);
}

QString selectionChipTooltip(std::size_t count)
{
    return QStringLiteral("選択中の ") + QString::number(count) + QStringLiteral(" 個のノート（クリックで選択解除）");
}

AuditionButtonLook auditionButtonLook(bool playing, bool sync, bool partAudition)
{
    // Playing is checked first, so a playing preview always shows the stop look, and only its text
    // depends on sync; with playing false, sync true and partAudition false the muted look is
    // chosen.
    if (playing)
        return {"stop.fill", sync ? QStringLiteral("試聴中") : QStringLiteral("停止"), colors::white(), colors::red(0.85),
                colors::red()};
    if (!sync)
        return {"play.fill", QStringLiteral("試聴"), colors::white(), colors::green(0.75), colors::green()};
    if (partAudition)
        return {"speaker.wave.2.fill", QStringLiteral("試聴ON"), colors::black(), colors::cyan(0.88), colors::cyan()};
    return {"speaker.slash.fill", QStringLiteral("ミュート"), colors::white(0.55), colors::white(0.1),
            colors::red(0.55)};
}

Chip auditionButtonChip(const AuditionButtonLook& look)
{
    Chip chip;
    chip.label.spacing = 4;
    chip.label.color = look.foreground;
    chip.label.parts.push_back(LabelPart::makeSymbol(look.symbol, 9));
    chip.label.parts.push_back(LabelPart::makeText(look.text, systemFont(10, FontWeight::bold)));
    chip.style.fill = look.fill;
    chip.style.cornerRadius = 5;
    chip.style.paddingH = 8;
    chip.style.paddingV = 4;
    chip.style.outline = look.outline;
    // The outline gets a width only when its colour has some opacity.
    chip.style.outlineWidth = look.outline.alpha() > 0 ? 1 : 0;
    return chip;
}

QString auditionTooltip(bool sync, bool partAudition, const QString& partName, const QString& unsynced)
{
    if (!sync)
        return unsynced;
    if (partAudition)
        return QStringLiteral("同期中 ON：タイムライン側で") + partName + QStringLiteral("を再生します（クリックでミュート）");
    return QStringLiteral("同期中 OFF：試聴未押下のためタイムライン側はミュート扱いです（クリックでON）");
}

std::optional<QColor> metronomeDot(bool metronomeOn, bool playing, std::int64_t activeQuarterBeat)
{
    if (!metronomeOn || !playing)
        return std::nullopt;
    // Quarter 0 is the loop's first, giving orange; quarter 2, for one, gives cyan.
    return activeQuarterBeat == 0 ? colors::orange() : colors::cyan();
}

Chip metronomeChip(bool on, std::optional<QColor> dot)
{
    Chip chip;
    chip.label.spacing = 3;
    chip.label.color = on ? colors::cyan() : colors::secondaryLabel();
    chip.label.parts.push_back(LabelPart::makeSymbol("metronome.fill", 10));
    chip.label.parts.push_back(LabelPart::makeText(QStringLiteral("メトロノーム"), systemFont(9.5, FontWeight::bold)));
    if (dot)
        chip.label.parts.push_back(LabelPart::makeDot(5, *dot));
    chip.style.fill = on ? colors::cyan(0.18) : colors::white(0.06);
    chip.style.cornerRadius = 5;
    chip.style.paddingH = 7;
    chip.style.paddingV = 4;
    chip.style.outline = on ? colors::cyan(0.65) : colors::white(0.12);
    chip.style.outlineWidth = 1;
    return chip;
}

QString metronomeTooltip(bool on)
{
    return on ? QStringLiteral("メトロノーム ON（クリックでOFF）") : QStringLiteral("メトロノーム OFF（クリックでON）");
}

bool previewLevelSilent(float volume)
{
    // Written as a negated comparison so a NaN level counts as silent too, since NaN > 0.005 is
    // false; 0.005 is silent, 0.006 is not.
    return !(volume > 0.005f);
}

const char* previewLevelSymbol(float volume)
{
    return previewLevelSilent(volume) ? "speaker.slash.fill" : "speaker.wave.2.fill";
}

int previewLevelPercent(float volume)
{
    return volumePercent(volume);
}

Chip menuChip(LabelRow label, QColor fill, QColor outline, const MenuChipStyle& style)
{
    Chip chip;
    chip.label = std::move(label);
    chip.style.fill = fill;
    chip.style.paddingH = style.paddingH;
    chip.style.paddingV = style.paddingV;
    chip.style.cornerRadius = style.cornerRadius;
    chip.style.outline = outline;
    // A fully transparent outline gets width 0 whatever the style asks for.
    chip.style.outlineWidth = outline.alpha() > 0 ? style.outlineWidth : 0;
    return chip;
}

WidthChipColors widthChipColors(std::int64_t lengthDivisor, double faintAlpha)
{
    // Divisors 1, 0 and below take the faint whole-measure look; 2 and up take black on opaque
    // yellow.
    if (lengthDivisor < 2)
        return {colors::yellow(), colors::yellow(faintAlpha)};
    return {colors::black(), colors::yellow()};
}

MenuItems lengthDivisorMenu(const std::optional<QString>& section, std::optional<std::int64_t> current,
                            const std::function<void(std::int64_t)>& choose)
{
    MenuItems items;
    if (section)
        items.push_back(MenuItem::makeSection(*section));
    // The check mark is clamped into 1…5: a current divisor of 8 checks 5, 0 checks 1, and no
    // current value checks nothing, as an empty optional never equals n.
    const std::optional<std::int64_t> checked =
        current ? std::optional(std::clamp<std::int64_t>(*current, 1, widestDivisor)) : std::nullopt;
    for (std::int64_t n = 1; n <= widestDivisor; ++n) {
        const QString title = n == 1 ? QStringLiteral("1小節 (標準・4拍)")
                                     : QStringLiteral("1/%1小節 (前半1/%1のみ有効)").arg(n);
        // choose is copied into each action, so the menu keeps working after the caller's function
        // is gone.
        MenuItem item = MenuItem::makeAction(title, [choose, n] {
            if (choose)
                choose(n);
        });
        if (checked == n)
            item.withSymbol("checkmark");
        items.push_back(std::move(item));
    }
    return items;
}

MenuItems stepCountMenu(const std::optional<QString>& section, const std::function<void(std::int64_t)>& choose)
{
    MenuItems items;
    if (section)
        items.push_back(MenuItem::makeSection(*section));
    for (int n : subdivisionChoices())
        items.push_back(MenuItem::makeAction(QString::number(n) + QStringLiteral("等分"), [choose, n] {
            if (choose)
                choose(n);
        }));
    return items;
}

void appendPatternName(LabelRow& row, const std::string& name, const QFont& font, double maxWidth)
{
    QString text = QString::fromStdString(name);
    // The length test keeps a name that is only "*" as it is; "Beat*" shows "Beat", cut to
    // maxWidth if need be, followed by "*".
    const bool edited = text.size() > 1 && text.endsWith(QLatin1Char('*'));
    if (edited)
        text.chop(1);
    row.parts.push_back(LabelPart::makeText(text, font).limited(maxWidth));
    if (edited)
        row.parts.push_back(LabelPart::makeText(QStringLiteral("*"), font).after(0));
}

MenuItem libraryRow(const std::string& name, const QString& detail, const std::string& currentName,
                    const std::string& defaultName, std::function<void()> load)
{
    // A row that is both current and default gets the check mark and still the " (既定)" suffix.
    const bool isDefault = name == defaultName;
    MenuItem item = MenuItem::makeAction(QString::fromStdString(name) + detail
                                             + (isDefault ? QStringLiteral(" (既定)") : QString()),
                                         std::move(load));
    if (name == currentName)
        item.withSymbol("checkmark");
    else if (isDefault)
        item.withSymbol("star.fill");
    return item;
}

MenuItems patternLibraryMenu(const PatternLibraryMenu& m)
{
    // Sections in order: load rows, apply, default and editing, file, then the delete submenu when
    // there are rows to delete.
    MenuItems items;
    items.push_back(MenuItem::makeSection(QStringLiteral("試聴エディターに読み込む（タイムライン未反映）")));
    items.insert(items.end(), m.loadRows.begin(), m.loadRows.end());

    items.push_back(MenuItem::makeSeparator());
    items.push_back(MenuItem::makeSection(m.applySection));
    items.push_back(MenuItem::makeAction(QStringLiteral("⚡ 全小節に一括適用"), m.applyToAll));
    if (!m.measureChordNames.empty()) {
        MenuItems measures;
        for (std::size_t i = 0; i < m.measureChordNames.size(); ++i) {
            // The callback gets the 0-based index while the title counts from 1: the first measure
            // reads "小節 1（…）に適用" and calls apply(0).
            const auto index = static_cast<std::int64_t>(i);
            measures.push_back(MenuItem::makeAction(
                QStringLiteral("小節 ") + QString::number(index + 1) + QStringLiteral("（")
                    + QString::fromStdString(m.measureChordNames[i]) + QStringLiteral("）に適用"),
                [apply = m.applyToMeasure, index] {
                    if (apply)
                        apply(index);
                }));
        }
        items.push_back(MenuItem::makeSubmenu(QStringLiteral("📍 指定した小節に適用..."), std::move(measures)));
    }

    items.push_back(MenuItem::makeSeparator());
    items.push_back(MenuItem::makeSection(QStringLiteral("既定設定・編集（現在: ") + QString::fromStdString(m.defaultName)
                                          + QStringLiteral("）")));
    items.push_back(MenuItem::makeAction(QStringLiteral("⭐ このパターンを既定（デフォルト）に設定"), m.setAsDefault));
    // The choose-default submenu appears only when there are saved rows to pick from.
    if (!m.chooseDefaultRows.empty())
        items.push_back(MenuItem::makeSubmenu(QStringLiteral("⭐ 保存済みパターンから既定を選ぶ"), m.chooseDefaultRows));
    items.push_back(MenuItem::makeAction(QStringLiteral("🧹 エディターをクリア（無音）"), m.clear));

    items.push_back(MenuItem::makeSeparator());
    items.push_back(MenuItem::makeSection(QStringLiteral("ファイル")));
    items.push_back(MenuItem::makeAction(QStringLiteral("💾 名前をつけて保存..."), m.saveAs));
    items.push_back(MenuItem::makeAction(QStringLiteral("📂 ファイルを開く..."), m.open));
    items.push_back(MenuItem::makeAction(QStringLiteral("📁 保存先フォルダをファイルマネージャで開く"), m.revealFolder));

    if (!m.deleteRows.empty()) {
        items.push_back(MenuItem::makeSeparator());
        items.push_back(MenuItem::makeSubmenu(QStringLiteral("🗑 パターンを削除"), m.deleteRows));
    }
    return items;
}

} // namespace quillaro::patterneditor
