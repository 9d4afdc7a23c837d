#pragma once

// A chord chip that can be dragged onto the timeline: a painted chip whose
// drag carries the chord payload text, with an optional click action.
// Right-clicks are for the host (RightClickCapture).

#include <QPointF>
#include <QWidget>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "ui/ChipButton.h"

class QMimeData;

namespace quillaro {

// The payload text a chord drag carries: "CHORD|name|f1,…,f6" with exactly
// six frets within −1…24 (missing strings muted). A name the payload cannot
// carry (empty, too long, control characters) is replaced by the fret notation.
std::string chordDragText(const std::string& name, std::span<const int> frets);
QMimeData* chordMimeData(const std::string& name, std::span<const int> frets);

class ChordDragChip : public QWidget {
    Q_OBJECT
public:
    struct Chord {
        std::string name;
        std::vector<int> frets;
    };

    explicit ChordDragChip(QWidget* parent = nullptr);

    const Chip& chip() const { return chip_; }
    void setChip(Chip chip);
    // The chord a drag carries, asked for when the drag starts.
    void setDragChord(std::function<Chord()> chord) { dragChord_ = std::move(chord); }
    void setClickAction(std::function<void()> action) { clickAction_ = std::move(action); }
    // Narrower than its natural width, the chip cuts its first text
    // (chipFittedToWidth) instead of being clipped.
    void setSqueezable(bool squeezable);
    // The chip as painted at its width, and whether that cuts its text.
    Chip shownChip() const;
    bool isCut() const;
    // The tooltips of a squeezable chip while its text shows whole and while it is cut.
    void setToolTips(QString whole, QString cut);

    // The text a drag starting now would carry.
    std::string dragText() const;
    // Runs the click action (what a left click does).
    void click();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void updateToolTip();

    Chip chip_;
    bool squeezable_ = false;
    QString wholeToolTip_;
    QString cutToolTip_;
    std::function<Chord()> dragChord_;
    std::function<void()> clickAction_;
    std::optional<QPointF> press_;
};

} // namespace quillaro
