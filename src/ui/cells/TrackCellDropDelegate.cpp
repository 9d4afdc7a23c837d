/*
 * Implements the chord rule shared by a measure's cells and its header: text is accepted only when
 * ChordPayload::resolveDrop takes it, drags get the copy action or are ignored, and drops and
 * pastes pass the accepted text to the timeline for the measure. Both delegate types forward to
 * these free functions with their own index and timeline.
 */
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
    // Missing data, non-text data and text the resolver rejects all give nullopt, so one test
    // serves drag feedback and the final drop.
    if (!ChordPayload::resolveDrop(text))
        return std::nullopt;
    return text;
}

void answerChordDrag(QDragMoveEvent& event)
{
    if (acceptableChordDropText(event.mimeData())) {
        event.setDropAction(Qt::CopyAction);
        event.accept();
    } else {
        event.ignore();
    }
}

bool applyChordText(const QMimeData* data, TimelineModel* timeline, std::int64_t measureIndex)
{
    const auto text = acceptableChordDropText(data);
    // A null timeline, or a model that declines the payload, also yields false.
    return text && timeline && timeline->applyDroppedPayloadToMeasure(*text, measureIndex);
}

bool applyChordDrop(QDropEvent& event, TimelineModel* timeline, std::int64_t measureIndex)
{
    if (!applyChordText(event.mimeData(), timeline, measureIndex)) {
        event.ignore();
        return false;
    }
    event.setDropAction(Qt::CopyAction);
    event.accept();
    return true;
}

void TrackCellDropDelegate::dragEnter(QDragEnterEvent& event) const { answerChordDrag(event); }
void TrackCellDropDelegate::dragMove(QDragMoveEvent& event) const { answerChordDrag(event); }
bool TrackCellDropDelegate::drop(QDropEvent& event) const { return applyChordDrop(event, timeline, measureIndex); }
bool TrackCellDropDelegate::paste(const QMimeData* data) const { return applyChordText(data, timeline, measureIndex); }

void MeasureHeaderDropDelegate::dragEnter(QDragEnterEvent& event) const { answerChordDrag(event); }
void MeasureHeaderDropDelegate::dragMove(QDragMoveEvent& event) const { answerChordDrag(event); }
bool MeasureHeaderDropDelegate::drop(QDropEvent& event) const { return applyChordDrop(event, timeline, measureIndex); }

} // namespace quillaro
