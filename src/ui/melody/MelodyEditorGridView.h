#pragma once

// The working area of the melody pattern editor: the column of pitch names
// and the piano-roll grid of the editor pattern, with its notes painted as
// bars. Clicks place and remove notes, a drag on the background draws a
// marquee, a drag on a note moves it (or the selection), a drag on its right
// end changes its length, and right-clicks open the grid's and the notes'
// menus. The widget is the content of a vertical scroll area whose scroll
// position follows the model's display pitch.

#include "core/Published.h"
#include "core/Uuid.h"
#include "ui/MenuItem.h"
#include "ui/cells/NoteSelectionState.h"
#include "ui/melody/MelodyEditorRules.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace quillaro {

class EditorMelodyScrollSyncAnchor;
class FretboardModel;
class MIDIManager;
class MelodyPatternPreviewPlayer;
class TimelineModel;

// The gesture of a press on a note: undecided until the pointer moved far
// enough, then a move of the note (or of the selection) or a resize.
struct EditorMelodyNoteGesture {
    enum class Kind { pressed, move, resize };
    Uuid noteId;
    Kind kind = Kind::pressed;
    bool onHandle = false;
    bool group = false;
    QPointF pressGlobal;
};

class MelodyEditorGridView : public QWidget {
    Q_OBJECT
public:
    static constexpr double marqueeMinimumDistance = 5;
    static constexpr double moveMinimumDistance = 4;
    static constexpr double resizeMinimumDistance = 2;

    struct Host {
        // One pitch after a click that placed or removed a note.
        std::function<void(std::uint8_t)> auditionPitch;
        // Pitches a note gesture or command changed, one after another.
        std::function<void(std::vector<std::uint8_t>)> auditionPitches;
    };

    MelodyEditorGridView(TimelineModel& timeline, FretboardModel& fretboard, MelodyPatternPreviewPlayer& preview,
                         bool poppedOut, Host host, QWidget* parent = nullptr);
    ~MelodyEditorGridView() override;

    const melodyeditor::FormMetrics& metrics() const { return metrics_; }
    melodyeditor::PitchSpan span() const { return span_; }
    std::set<Uuid> validSelection() const;
    double gridWidth() const;
    double stepWidth() const;
    int steps() const;
    // The left edge of the grid in the widget.
    double gridLeft() const { return metrics_.pitchColumnWidth; }
    // A note's bar in widget coordinates, without drag offsets.
    QRectF noteRectInWidget(const Guitar2Note& note) const;
    // The centre of a cell (step, pitch) in widget coordinates.
    QPointF cellCentre(std::int64_t step, int pitch) const;

    // The editor's marquee and group-drag offset (its selection is the model's).
    const MeasureNoteSelectionState& localSelection() const { return *local_; }
    const std::optional<EditorMelodyNoteGesture>& gesture() const { return gesture_; }
    const NoteDragState& dragState() const { return dragState_; }
    EditorMelodyScrollSyncAnchor& anchor() { return *anchor_; }

    // The menus for a point of the widget: a note's menu over a note, the
    // grid's menu over the background, nothing over the pitch column.
    MenuItems contextMenuAt(QPointF point);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;

private:
    void refreshSpan();
    void syncScrollAnchor();
    std::vector<std::uint8_t> sounding() const;
    const Guitar2Note* noteById(const Uuid& id) const;
    // The topmost note under a widget point, and whether the point is on its handle.
    const Guitar2Note* noteAt(QPointF point, bool* onHandle = nullptr) const;
    double barWidth(const Guitar2Note& note) const;
    QPointF offsetOf(const Guitar2Note& note, const std::set<Uuid>& selection) const;
    std::uint8_t pitchAtY(double y) const;
    std::int64_t stepAtX(double gridX) const;

    void clickPitchColumn(QPointF point);
    void clickGrid(QPointF point);
    void clickNote(const Guitar2Note& note);
    void updateMarquee(QPointF current);
    NoteAutoScrollSource scrollSource() const;
    void updateMove(QPointF global);
    void finishMove(QPointF global);
    void finishResize(QPointF global);
    // Ends a drag without an edit: offsets back to zero, timer stopped.
    void cancelDrag();

    void paintPitchColumn(QPainter& painter) const;
    void paintGrid(QPainter& painter) const;
    void paintNotes(QPainter& painter) const;

    TimelineModel& timeline_;
    FretboardModel& fretboard_;
    MelodyPatternPreviewPlayer& preview_;
    const melodyeditor::FormMetrics& metrics_;
    Host host_;
    melodyeditor::PitchSpan span_;
    std::shared_ptr<MeasureNoteSelectionState> local_ = std::make_shared<MeasureNoteSelectionState>();
    std::optional<EditorMelodyNoteGesture> gesture_;
    NoteDragState dragState_;
    // A press on the background or the pitch column, until it is a tap or a marquee.
    std::optional<QPointF> backgroundPress_;
    bool pressOnPitchColumn_ = false;
    bool marqueeRunning_ = false;
    EditorMelodyScrollSyncAnchor* anchor_ = nullptr;
    SubscriptionBag subscriptions_;
};

} // namespace quillaro
