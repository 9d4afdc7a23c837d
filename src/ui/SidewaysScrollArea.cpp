/*
 * Builds the area and ties the holder's fixed height to the horizontal bar's range. fitHeight adds
 * the bar's hinted height only while the maximum exceeds the minimum, that is, while the row is
 * wider than the viewport; for example, a row height of 28 gives 28 plus the bar's height then,
 * and 28 otherwise.
 */
#include "ui/SidewaysScrollArea.h"

#include <QScrollArea>
#include <QScrollBar>

namespace quillaro {

QScrollArea* makeSidewaysScrollArea(QWidget* row, int rowHeight, QWidget* sized)
{
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setWidget(row);
    QWidget* target = sized ? sized : scroll;
    QScrollBar* bar = scroll->horizontalScrollBar();
    auto fitHeight = [target, bar, rowHeight] {
        target->setFixedHeight(rowHeight + (bar->maximum() > bar->minimum() ? bar->sizeHint().height() : 0));
    };
    // Rerun on every range change; the direct call below sets the height before any change
    // arrives.
    QObject::connect(bar, &QScrollBar::rangeChanged, target, fitHeight);
    fitHeight();
    return scroll;
}

} // namespace quillaro
