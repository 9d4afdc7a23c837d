#pragma once

// The fretboard grid of the chord editor: a header of fret numbers, a left
// column with each string's open/mute button and name, and the canvas of six
// strings over frets 1…12 with a dot per fretted string. Clicks place and
// remove dots, Shift-clicks select, drags draw a selection rectangle or move
// dots, and the right-click menu moves, mutes or opens them. One painted
// widget; dots are data, not widgets.

#include <QPointF>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "core/Published.h"
#include "ui/MenuItem.h"
#include "ui/fretboard/FretboardGridGeometry.h"
#include "ui/fretboard/FretboardSelectionDragState.h"

namespace quillaro {

class FretboardModel;

class FretboardGridView : public QWidget {
    Q_OBJECT
public:
    static constexpr double headerHeight = 18;
    static constexpr double minimumFretWidth = 18;

    struct Host {
        // Plays notes on track 0, one after another (the editor's chord audition).
        std::function<void(std::vector<std::uint8_t>)> auditionNotes;
        // Plays the one note of a string that an open/mute button opened.
        std::function<void(std::uint8_t)> playOpenString;
    };

    FretboardGridView(FretboardModel& fretboard, Host host, QWidget* parent = nullptr);

    FretboardGridGeometry geometry() const;
    // Top-left corner of the canvas in the widget.
    static QPointF canvasOrigin() { return {FretboardGridGeometry::leftColumnWidth, headerHeight}; }
    // The open/mute button of a string, in widget coordinates.
    static QRectF openMuteButtonRect(int stringIndex);

    const FretboardSelectionDragState& dragState() const { return dragState_; }
    // The context menu for a point of the canvas (canvas coordinates).
    MenuItems contextMenuAt(QPointF canvasPoint);

    static QString canvasToolTip();
    static QString openMuteToolTip(int fret);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool event(QEvent* event) override;

private:
    std::vector<int> frets() const;
    std::optional<int> openMuteButtonAt(QPointF widgetPoint) const;
    void tap(QPointF canvasPoint, bool shift);
    void pressOpenMute(int stringIndex);
    void moveStrings(const std::set<int>& strings, int deltaFret, int deltaString, bool clearSelectionAfter);
    void audition(std::vector<std::uint8_t> notes);
    void auditionString(int stringIndex, int fret);

    void paintHeader(QPainter& painter) const;
    void paintLeftColumn(QPainter& painter) const;
    void paintCanvas(QPainter& painter) const;

    FretboardModel& fretboard_;
    Host host_;
    FretboardSelectionDragState dragState_;
    SubscriptionBag subscriptions_;

    // The press being tracked: on the canvas (canvas coordinates) or on a button.
    std::optional<QPointF> canvasPress_;
    std::optional<int> buttonPress_;
    bool dragging_ = false;
};

} // namespace quillaro
