#pragma once

// A widget that shows one label row (texts, symbols, dots) at its natural
// size; painted cells draw the same rows with paintLabelRow().

#include "ui/LabelRow.h"

#include <QWidget>

namespace quillaro {

class LabelRowView : public QWidget {
    Q_OBJECT
public:
    explicit LabelRowView(LabelRow row = {}, QWidget* parent = nullptr);

    const LabelRow& row() const { return row_; }
    void setRow(LabelRow row);
    // Where the row sits when the widget is wider than the row.
    void setAlignment(Qt::Alignment alignment);
    // The texts of the row's text parts, joined without separators.
    QString text() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    LabelRow row_;
    Qt::Alignment alignment_ = Qt::AlignLeft | Qt::AlignVCenter;
};

} // namespace quillaro
