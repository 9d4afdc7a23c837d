#pragma once

// A chip that only shows: a label row on its tinted rounded rectangle,
// taking no clicks (they reach the widget beneath).

#include <QWidget>

#include "ui/ChipButton.h"

namespace quillaro {

class ChipLabel : public QWidget {
    Q_OBJECT
public:
    explicit ChipLabel(Chip chip = {}, QWidget* parent = nullptr);

    const Chip& chip() const { return chip_; }
    void setChip(Chip chip);
    // The texts of the label joined by blanks.
    QString text() const;
    // Narrower than its natural width, the chip cuts its first text
    // (chipFittedToWidth) instead of being clipped.
    void setSqueezable(bool squeezable);
    // The chip as painted at the label's width.
    Chip shownChip() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Chip chip_;
    bool squeezable_ = false;
};

} // namespace quillaro
