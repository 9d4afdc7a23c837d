/*
 * Builds the toolbar's MIDI export row from two controls that both ask the timeline model for the
 * actual file work. The first is a chip whose menu is rebuilt on each open by `exportMenuItems`.
 * The second is a drag source whose producer writes the arrangement to a temporary MIDI file.
 */
#include "ui/toolbar/MIDIExportGroup.h"

#include <QHBoxLayout>
#include <QPointer>

#include "model/TimelineModel.h"
#include "ui/Fonts.h"
#include "ui/Palette.h"
#include "ui/toolbar/ToolbarChips.h"

namespace quillaro {

MIDIExportGroup::MIDIExportGroup(TimelineModel& timeline, QWidget* parent) : QWidget(parent), timeline_(timeline)
{
    setObjectName("midiExportGroup");
    auto* row = makeRow(this, 8);

    auto* menu = makeChipButton("midiExportMenu", this);
    Chip chip = toolbarChip({LabelPart::makeSymbol("square.and.arrow.down", 11),
                             LabelPart::makeText("MIDI一括出力", systemFont(11, FontWeight::bold)),
                             LabelPart::makeSymbol("chevron.down", 8)},
                            5, colors::white(), {});
    chip.style.fill = colors::blue();
    chip.style.fillBottom = colors::cyan();
    chip.style.diagonalFill = true;
    chip.style.cornerRadius = 8;
    chip.style.paddingH = 10;
    chip.style.fixedHeight = 34;
    chip.style.glow = colors::blue(0.4);
    chip.style.glowRadius = 4;
    chip.style.glowOffset = QPointF(0, 2);
    menu->setChip(std::move(chip));
    menu->setToolTip(QStringLiteral("全トラック分のMIDIファイルを一括保存"));
    menu->setMenuBuilder([this] { return exportMenuItems(); });

    row->addWidget(menu, 0, Qt::AlignVCenter);
    // "MIDI一括貼付": a click shows the written file instead.
    TimelineModel* t = &timeline_;
    // The producer captures a raw model pointer, so the timeline must outlive this drag source.
    auto* drag = new MIDIDragSource(
        toolbarChip({LabelPart::makeSymbol("hand.draw", 11).inColor(colors::cyan()),
                     LabelPart::makeText("MIDI一括貼付", systemFont(11, FontWeight::bold))},
                    5, colors::white(),
                    {.fill = colors::cyan(0.16), .outline = colors::cyan(0.55), .cornerRadius = 8, .paddingH = 10,
                     .height = 34}),
        QStringLiteral("ドラッグしてそのままDAWへドロップ（全トラックをまとめたMIDIファイル）"),
        [t] { return t->exportMIDIToTemporaryFile(); }, this);
    drag->setObjectName("midiDragSource");
    drag->setRevealsOnClick(true);
    // The drag source is fixed to its own size hint, so the row layout never stretches or shrinks
    // the chip.
    drag->setFixedSize(drag->sizeHint());
    row->addWidget(drag, 0, Qt::AlignVCenter);
}

MenuItems MIDIExportGroup::exportMenuItems()
{
    TimelineModel* t = &timeline_;
    // The window is held through a `QPointer`, which reads as null if that window is destroyed
    // before a menu action runs.
    const QPointer<QWidget> window = this->window();
    return {MenuItem::makeAction("全トラックを1つのMIDIファイルとして保存 (.mid)", [t, window] {
                t->promptSaveMIDI(window);
            }).withSymbol("doc.fill"),
            MenuItem::makeAction("トラック別に4つのMIDIファイルを保存 (ギター押し位置 / 主旋律 / リズム和音 / パーカッション)",
                                 [t, window] { t->promptExportSeparateTracks(window); })
                .withSymbol("folder.badge.plus")};
}

} // namespace quillaro
