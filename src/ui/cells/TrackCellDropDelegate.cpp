#include "ui/cells/TrackCellDropDelegate.h"

#include "core/ChordPayload.h"
#include "model/TimelineModel.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>

namespace quillaro {

std::optional<std::string> acceptableChordDropText(const QMimeData* data)
{
    if (!data || !data->hasText())
        return std::nullopt;
    std::string text = data->text().toStdString();
    if (!ChordPayload::resolveDrop(text))
        return std::nullopt;
    return text;
}

namespace {

// Proposes a copy for a drag whose text is a chord, else refuses it.
void answer(QDropEvent& event)
{
    if (acceptableChordDropText(event.mimeData())) {
        event.setDropAction(Qt::CopyAction);
        event.accept();
    } else {
        event.ignore();
    }
}

} // namespace

void TrackCellDropDelegate::dragEnter(QDragEnterEvent& event) const
{
    answer(event);
}

void TrackCellDropDelegate::dragMove(QDragMoveEvent& event) const
{
    answer(event);
}

bool TrackCellDropDelegate::paste(const QMimeData* data) const
{
    const auto text = acceptableChordDropText(data);
    return text && timeline && timeline->applyDroppedPayloadToMeasure(*text, measureIndex);
}

bool TrackCellDropDelegate::drop(QDropEvent& event) const
{
    if (!paste(event.mimeData())) {
        event.ignore();
        return false;
    }
    event.setDropAction(Qt::CopyAction);
    event.accept();
    return true;
}

} // namespace quillaro
