#include "ui/toolbar/MIDIExportGroup.h"

#include <QApplication>
#include <QDrag>
#include <QHBoxLayout>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QUrl>
#include <cmath>

#include "model/TimelineModel.h"
#include "ui/FileManagerReveal.h"
#include "ui/Fonts.h"
#include "ui/Palette.h"
#include "ui/PointerGestures.h"
#include "ui/toolbar/ToolbarChips.h"

namespace quillaro {

namespace {

std::optional<QString> writeTemporaryFile(const TimelineModel& timeline)
{
    const auto path = timeline.exportMIDIToTemporaryFile();
    if (!path)
        return std::nullopt;
    return QString::fromStdString(path->string());
}

} // namespace

MIDIDragSource::MIDIDragSource(TimelineModel& timeline, QWidget* parent) : QWidget(parent), timeline_(timeline)
{
    setObjectName("midiDragSource");
    chip_ = toolbarChip({LabelPart::makeSymbol("hand.draw", 11).inColor(colors::cyan()),
                         LabelPart::makeText("MIDI一括貼付", systemFont(11, FontWeight::bold))},
                        5, colors::white(),
                        {.fill = colors::cyan(0.16), .outline = colors::cyan(0.55), .cornerRadius = 8, .paddingH = 10,
                         .height = 34});
    setToolTip(QStringLiteral("ドラッグしてそのままCubaseへドロップ（全トラックをまとめたMIDIファイル）"));
    setFixedSize(sizeHint());
}

QSize MIDIDragSource::sizeHint() const
{
    const QSizeF size = chipSize(chip_);
    return {int(std::ceil(size.width())), int(std::ceil(size.height()))};
}

void MIDIDragSource::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintChip(painter, chip_, QRectF(rect()));
}

QMimeData* MIDIDragSource::makeDragData()
{
    auto* data = new QMimeData;
    // A file that could not be written gives a drag that delivers nothing.
    if (const std::optional<QString> path = writeTemporaryFile(timeline_))
        data->setUrls({QUrl::fromLocalFile(*path)});
    return data;
}

void MIDIDragSource::revealFile()
{
    if (const std::optional<QString> path = writeTemporaryFile(timeline_))
        revealFileInFileManager(*path);
}

void MIDIDragSource::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    pressed_ = true;
    pressPosition_ = event->position();
}

void MIDIDragSource::mouseMoveEvent(QMouseEvent* event)
{
    if (!pressed_ || !(event->buttons() & Qt::LeftButton))
        return;
    if (!isDragDistance(pressPosition_, event->position(), QApplication::startDragDistance()))
        return;
    pressed_ = false;
    auto* drag = new QDrag(this);
    drag->setMimeData(makeDragData()); // written now, so the drop carries the song as it is
    drag->exec(Qt::CopyAction);
}

void MIDIDragSource::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !pressed_)
        return;
    pressed_ = false;
    if (rect().contains(event->position().toPoint()))
        revealFile();
}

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
    row->addWidget(new MIDIDragSource(timeline_, this), 0, Qt::AlignVCenter);
}

MenuItems MIDIExportGroup::exportMenuItems()
{
    TimelineModel* t = &timeline_;
    const QPointer<QWidget> window = this->window();
    return {MenuItem::makeAction("全トラックを1つのMIDIファイルとして保存 (.mid)", [t, window] {
                t->promptSaveMIDI(window);
            }).withSymbol("doc.fill"),
            MenuItem::makeAction("トラック別に4つのMIDIファイルを保存 (ギター押し位置 / 主旋律 / リズム和音 / パーカッション)",
                                 [t, window] { t->promptExportSeparateTracks(window); })
                .withSymbol("folder.badge.plus")};
}

} // namespace quillaro
