#pragma once

// The summary at the bottom of a step-pattern editor: one line that says
// which sound or pitches each role of the pattern takes, stretched over the
// room it is given, and a popover with the same list as a table. The popover
// is shown exactly while the bound flag (the part's preview player's) is
// true: a click on the line flips it, and a popover closed from outside
// writes it false.

#include "core/Published.h"
#include "ui/LabelRow.h"

#include <QAbstractButton>
#include <QColor>
#include <QString>

#include <string>
#include <vector>

namespace quillaro {

class Popover;

// The popover's content: a title row, a divider and a two-column table.
struct AssignmentSheet {
    std::string symbol;
    QColor symbolColor;
    QString title;
    int minimumWidth = 0;
    bool monospacedValues = false;
    struct Row {
        QString name;
        QColor nameColor;
        QString value;
        friend bool operator==(const Row&, const Row&) = default;
    };
    std::vector<Row> rows;
};

class AssignmentSummaryButton : public QAbstractButton {
    Q_OBJECT
public:
    AssignmentSummaryButton(Published<bool>& shown, QWidget* parent = nullptr);
    ~AssignmentSummaryButton() override;

    // The line, drawn left-aligned and cut to the width.
    void setLine(LabelRow line);
    const LabelRow& line() const { return line_; }
    // The popover's content; an open popover changes at once.
    void setSheet(AssignmentSheet sheet);
    const AssignmentSheet& sheet() const { return sheet_; }

    // The popover while it is open, else nullptr.
    Popover* popover() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void showOrHide();
    QWidget* makeSheetView() const;

    Published<bool>& shown_;
    LabelRow line_;
    AssignmentSheet sheet_;
    Popover* popover_ = nullptr;
    SubscriptionBag subscriptions_;
};

} // namespace quillaro
