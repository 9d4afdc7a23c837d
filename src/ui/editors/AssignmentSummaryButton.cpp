/*
 * Paints a one-line label and, through a shared boolean flag, shows or hides a popover with a
 * titled sheet of name–value rows. A click flips the flag; the flag's subscription calls
 * showOrHide, which creates the popover on first need and rebuilds its content each time it opens,
 * and a popover closed by other means sets the flag back to false. setSheet rebuilds only an open
 * popover whose sheet changed.
 */
#include "ui/editors/AssignmentSummaryButton.h"

#include "ui/Fonts.h"
#include "ui/LabelRowView.h"
#include "ui/Palette.h"
#include "ui/Popover.h"

#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <iterator>

namespace quillaro {

AssignmentSummaryButton::AssignmentSummaryButton(Published<bool>& shown, QWidget* parent)
    : QAbstractButton(parent), shown_(shown)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFocusPolicy(Qt::NoFocus);
    // The click only flips the flag and the subscription does the rest, so every holder of the
    // flag sees the same state.
    connect(this, &QAbstractButton::clicked, this, [this] { shown_.set(!shown_.get()); });
    subscriptions_.add(shown_.subscribe([this](bool) { showOrHide(); }));
}

AssignmentSummaryButton::~AssignmentSummaryButton()
{
    // Subscriptions are dropped first so that no flag change reaches the button while it is being
    // destroyed.
    subscriptions_.clear();
    if (popover_) {
        // Closing with the button gone leaves the flag as it is.
        popover_->disconnect(this);
        delete popover_;
    }
}

void AssignmentSummaryButton::setLine(LabelRow line)
{
    line_ = std::move(line);
    updateGeometry();
    update();
}

void AssignmentSummaryButton::setSheet(AssignmentSheet sheet)
{
    // Sameness is judged by title, rows and symbol only; a change in other sheet fields does not
    // rebuild an open popover.
    const bool same = sheet.title == sheet_.title && sheet.rows == sheet_.rows && sheet.symbol == sheet_.symbol;
    sheet_ = std::move(sheet);
    // Only an open popover changes; a closed one opens through the flag alone.
    if (popover_ && popover_->isVisible() && !same) {
        popover_->setContent(makeSheetView());
        popover_->showFor(this);
    }
}

Popover* AssignmentSummaryButton::popover() const
{
    // Callers get the popover only while it is open; a hidden one kept for reuse reads as null.
    return popover_ && popover_->isVisible() ? popover_ : nullptr;
}

void AssignmentSummaryButton::showOrHide()
{
    if (shown_.get()) {
        if (popover_ && popover_->isVisible())
            return;
        if (!popover_) {
            popover_ = new Popover(this);
            popover_->setPrefersAbove(true);
            connect(popover_, &Popover::closed, this, [this] {
                // The guard skips the set when the flag is already false, as when showOrHide
                // closed the popover itself.
                if (shown_.get())
                    shown_.set(false);
            });
        }
        popover_->setContent(makeSheetView());
        // While the button is hidden, the content is set but the popover is not shown.
        if (isVisible())
            popover_->showFor(this);
    } else if (popover_ && popover_->isVisible()) {
        popover_->close();
    }
}

QWidget* AssignmentSummaryButton::makeSheetView() const
{
    auto* view = new QWidget;
    auto* column = new QVBoxLayout(view);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(8);
    LabelRow title;
    title.spacing = 6;
    title.color = colors::primaryLabel();
    title.parts.push_back(LabelPart::makeSymbol(sheet_.symbol, 12).inColor(sheet_.symbolColor));
    title.parts.push_back(LabelPart::makeText(sheet_.title, systemFont(12, FontWeight::bold)));
    auto* titleView = new LabelRowView(title, view);
    titleView->setObjectName(QStringLiteral("assignmentTitle"));
    column->addWidget(titleView);
    auto* divider = new QFrame(view);
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background: rgba(255,255,255,40);"));
    column->addWidget(divider);
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(5);
    int r = 0;
    for (const AssignmentSheet::Row& row : sheet_.rows) {
        LabelRow name;
        name.color = row.nameColor;
        name.parts.push_back(LabelPart::makeText(row.name, systemFont(11, FontWeight::bold)));
        LabelRow value;
        value.color = colors::primaryLabel();
        value.parts.push_back(LabelPart::makeText(
            row.value, systemFont(11, FontWeight::semibold,
                                  sheet_.monospacedValues ? FontDesign::monospaced : FontDesign::normal)));
        auto* valueView = new LabelRowView(value, view);
        valueView->setObjectName(QStringLiteral("assignmentValue"));
        grid->addWidget(new LabelRowView(name, view), r, 0, Qt::AlignLeft);
        grid->addWidget(valueView, r, 1, Qt::AlignLeft);
        ++r;
    }
    grid->setColumnStretch(1, 1);
    column->addLayout(grid);
    view->setMinimumWidth(sheet_.minimumWidth);
    return view;
}

QSize AssignmentSummaryButton::sizeHint() const
{
    return labelRowSize(line_).toSize().expandedTo(QSize(0, 16));
}

QSize AssignmentSummaryButton::minimumSizeHint() const
{
    return {0, 16};
}

void AssignmentSummaryButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setClipRect(rect());
    // The last text is cut with an ellipsis to the room the other parts leave.
    LabelRow shown = line_;
    // Walking from the end finds the last text part; only that part is shortened, and the loop
    // stops after it.
    for (auto it = shown.parts.rbegin(); it != shown.parts.rend(); ++it) {
        if (it->kind != LabelPart::Kind::text)
            continue;
        LabelRow others = shown;
        // std::next(it).base() is the forward iterator of the same part; its offset in shown
        // locates the matching part in the copy others.
        others.parts.erase(std::next(it).base() - shown.parts.begin() + others.parts.begin());
        const double spacing = others.parts.empty() ? 0 : it->spacingBefore.value_or(shown.spacing);
        // The limit is the width minus the other parts and the spacing before this part, never
        // below 1; for example, width 120 with others 40 wide and spacing 4 leaves 76.
        it->limited(std::max(1.0, width() - labelRowSize(others).width() - spacing));
        break;
    }
    paintLabelRow(painter, shown, QRectF(rect()), Qt::AlignLeft | Qt::AlignVCenter);
}

} // namespace quillaro
