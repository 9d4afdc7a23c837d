#pragma once

// A small chord box of one voicing: a window of frets across six strings, a
// column marking open and muted strings, the window's fret numbers and a dot
// with the note name on every fretted string. Passive: no gestures.

#include <QWidget>
#include <span>

#include "core/ChordVoicingCandidate.h"

class QPainter;

namespace quillaro {

// The frets a diagram shows: from fret 1 when the highest fretted fret is at
// most 4, else from the lowest fretted fret; four frets wide, or wider when
// the fretted span needs it, so that every fretted string gets its dot.
struct MiniDiagramWindow {
    int startFret = 1;
    int fretCount = 4;
    friend bool operator==(const MiniDiagramWindow&, const MiniDiagramWindow&) = default;
};
MiniDiagramWindow miniDiagramWindow(std::span<const int> frets);

struct MiniDiagramMetrics {
    static constexpr double openColWidth = 18;
    static constexpr double rowHeight = 14;
    static constexpr double headerHeight = 14;
    static constexpr double height = headerHeight + 6 * rowHeight; // 98
};

// Draws the diagram into `rect` (its height should be 98).
void paintMiniFretboardDiagram(QPainter& painter, const QRectF& rect, const ChordVoicingCandidate& candidate,
                               bool isSelected);

class MiniFretboardDiagramView : public QWidget {
    Q_OBJECT
public:
    MiniFretboardDiagramView(ChordVoicingCandidate candidate, bool isSelected, QWidget* parent = nullptr);

    const ChordVoicingCandidate& candidate() const { return candidate_; }
    bool isSelected() const { return isSelected_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ChordVoicingCandidate candidate_;
    bool isSelected_ = false;
};

} // namespace quillaro
