#pragma once

// A chip that is dragged out of the window as a MIDI file: the file is
// written when the drag starts, so a drop receives the song of that moment,
// and offered by its URL and as data of type audio/midi (a file that could not
// be written gives a drag carrying nothing). A press that never moves the drag distance is a click:
// it shows the written file in the file manager when the source reveals on
// click, and does nothing otherwise.

#include "ui/ChipButton.h"

#include <QPointF>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <optional>

class QMimeData;

namespace quillaro {

class MIDIDragSource : public QWidget {
    Q_OBJECT
public:
    using FileWriter = std::function<std::optional<std::filesystem::path>()>;

    MIDIDragSource(Chip chip, const QString& toolTip, FileWriter writeFile, QWidget* parent = nullptr);

    void setRevealsOnClick(bool reveals) { revealsOnClick_ = reveals; }
    const Chip& chip() const { return chip_; }
    void setChip(Chip chip);

    // Writes the file and returns what a drag carries.
    QMimeData* makeDragData();
    // Writes the file and shows it in the file manager.
    void revealFile();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    Chip chip_;
    FileWriter writeFile_;
    bool revealsOnClick_ = false;
    QPointF pressPosition_;
    bool pressed_ = false;
};

} // namespace quillaro
