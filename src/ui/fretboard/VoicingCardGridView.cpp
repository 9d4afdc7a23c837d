/*
 * Lays out, hit-tests and paints a grid of voicing cards. voicingCardLayout places each part of
 * one card relative to its corner, adding a notes line only for custom unnamed shapes. relayout
 * builds row tops and heights from the tallest card in each row and fixes the widget height, so
 * setCards must run before any geometry query. cardRect centres each card in its row, and the
 * button and select rects are the layout parts moved to that corner. A left press and release on
 * the same part of the same card calls onAudition or onSelect, and tooltips use the same hit test.
 */
#include "ui/fretboard/VoicingCardGridView.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>
#include <algorithm>
#include <cmath>

#include "ui/ChipButton.h"
#include "ui/Fonts.h"
#include "ui/Palette.h"
#include "ui/SymbolIcons.h"
#include "ui/fretboard/MiniFretboardDiagramView.h"

namespace quillaro {

namespace {

// Vertical gap between stacked card parts; selectSpacing is the smaller gap between the diagram
// and the summary row.
constexpr double stackSpacing = 5;
constexpr double selectSpacing = 4;
constexpr double headerHeight = 18;
constexpr double notesLineHeight = 12;
constexpr double summaryHeight = 15;
// The audition button sits at the right end of the header and is centred on its height.
constexpr double auditionWidth = 22;
constexpr double auditionHeight = 18;
constexpr double cornerRadius = 8;

QString toQString(const std::string& text)
{
    return QString::fromStdString(text);
}

Chip positionBadge(const ChordVoicingCandidate& c)
{
    // Green marks a candidate with an open string, cyan any other.
    return badgeChip(toQString(c.positionDescription()), systemFont(8.5, FontWeight::semibold),
                     c.hasOpenString() ? colors::green(0.9) : colors::cyan(0.85), colors::white(0.06), 3, 4, 1);
}

Chip currentBadge()
{
    return badgeChip(QStringLiteral("現在"), systemFont(8.5, FontWeight::bold), Qt::black, colors::orange(), 3, 4, 1);
}

// A custom unnamed shape is titled by its frets, any other by its name.
LabelPart titlePart(const ChordVoicingCandidate& c, double maxWidth)
{
    const QFont font = c.isCustomUnnamed ? systemFont(10.5, FontWeight::bold, FontDesign::monospaced)
                                         : systemFont(11.5, FontWeight::bold, FontDesign::rounded);
    return LabelPart::makeText(toQString(c.isCustomUnnamed ? c.fretSummary() : c.displayName), font)
        .limited(maxWidth, Qt::ElideRight, 0.8);
}

} // namespace

VoicingCardLayout voicingCardLayout(bool isCustomUnnamed)
{
    using L = VoicingCardLayout;
    VoicingCardLayout layout;
    // Worked numbers: inner = 168 - 2 * 7 = 154; the header starts at y 7, and the button lands at
    // x 7 + 154 - 22 = 139, y 7 + (18 - 18) / 2 = 7.
    const double inner = L::width - 2 * L::padding;
    double y = L::padding;
    layout.header = QRectF(L::padding, y, inner, headerHeight);
    layout.auditionButton = QRectF(L::padding + inner - auditionWidth, y + (headerHeight - auditionHeight) / 2,
                                   auditionWidth, auditionHeight);
    // After the header y is 7 + 18 + 5 = 30; a custom unnamed card puts its notes line there and
    // moves y to 47, so it is 17 taller than a named card.
    y += headerHeight + stackSpacing;
    if (isCustomUnnamed) {
        layout.notesLine = QRectF(L::padding, y, inner, notesLineHeight);
        y += notesLineHeight + stackSpacing;
    }
    layout.diagram = QRectF(L::padding, y, inner, MiniDiagramMetrics::height);
    // The summary row follows the diagram's bottom, so the card height depends on
    // MiniDiagramMetrics::height.
    layout.summaryRow = QRectF(L::padding, layout.diagram.bottom() + selectSpacing, inner, summaryHeight);
    // The union also covers the 4-point gap between diagram and summary, so a click in that gap
    // still selects.
    layout.selectArea = layout.diagram.united(layout.summaryRow);
    layout.height = layout.summaryRow.bottom() + L::padding;
    return layout;
}

VoicingCardGridView::VoicingCardGridView(QWidget* parent) : QWidget(parent)
{
    // A fixed vertical policy lets the height set in relayout be the one layouts use.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QString VoicingCardGridView::auditionToolTip()
{
    return QStringLiteral("このフォームを試聴（ポップアップを閉じずに比較）");
}

QString VoicingCardGridView::selectToolTip(const ChordVoicingCandidate& candidate)
{
    return QStringLiteral("クリックで「%1」を適用").arg(toQString(candidate.displayName));
}

void VoicingCardGridView::setCards(std::vector<ChordVoicingCandidate> shown, std::vector<int> currentFrets,
                                   std::optional<std::string> auditioningId)
{
    cards_ = std::move(shown);
    currentFrets_ = std::move(currentFrets);
    auditioningId_ = std::move(auditioningId);
    // Row positions must be rebuilt before repainting, because cardRect and hitAt read rowTops_
    // and rowHeights_.
    relayout();
    update();
}

bool VoicingCardGridView::isCurrent(int index) const
{
    // Vector equality: the same fret values in the same order and the same count.
    return card(index).frets == currentFrets_;
}

bool VoicingCardGridView::isAuditioning(int index) const
{
    // False whenever no id is being auditioned.
    return auditioningId_ && *auditioningId_ == card(index).id;
}

void VoicingCardGridView::relayout()
{
    rowTops_.clear();
    rowHeights_.clear();
    double y = verticalPadding;
    // Rows of up to three cards; with 7 cards the rows start at indices 0, 3 and 6, and the last
    // row holds a single card.
    for (std::size_t first = 0; first < cards_.size(); first += columns) {
        double height = 0;
        for (std::size_t i = first; i < std::min(cards_.size(), first + columns); ++i)
            height = std::max(height, voicingCardLayout(cards_[i].isCustomUnnamed).height);
        // Spacing goes only between rows, never above the first.
        if (!rowTops_.empty())
            y += rowSpacing;
        rowTops_.push_back(y);
        rowHeights_.push_back(height);
        y += height;
    }
    // An empty grid gets height 0 rather than the two paddings.
    contentHeight_ = cards_.empty() ? 0 : y + verticalPadding;
    // Rounded up so a fractional content height never clips the last row.
    setFixedHeight(int(std::ceil(contentHeight_)));
    updateGeometry();
}

QRectF VoicingCardGridView::cardRect(int index) const
{
    // rowTops_ is indexed without a check, so the index must name an existing card.
    const std::size_t row = std::size_t(index) / columns;
    const int column = index % columns;
    const double height = voicingCardLayout(card(index).isCustomUnnamed).height;
    // Cards are centred in their row.
    const double top = rowTops_[row] + (rowHeights_[row] - height) / 2;
    // Columns start at multiples of 168 + 8: column 2 begins at x 352, and the first column has no
    // left padding.
    return {column * (VoicingCardLayout::width + columnSpacing), top, VoicingCardLayout::width, height};
}

QRectF VoicingCardGridView::auditionButtonRect(int index) const
{
    return voicingCardLayout(card(index).isCustomUnnamed).auditionButton.translated(cardRect(index).topLeft());
}

QRectF VoicingCardGridView::selectRect(int index) const
{
    return voicingCardLayout(card(index).isCustomUnnamed).selectArea.translated(cardRect(index).topLeft());
}

QSize VoicingCardGridView::sizeHint() const
{
    // 3 * 168 + 2 * 8 + 4 = 524 points.
    const double width = columns * VoicingCardLayout::width + (columns - 1) * columnSpacing + trailingPadding;
    return {int(std::ceil(width)), int(std::ceil(contentHeight_))};
}

QSize VoicingCardGridView::minimumSizeHint() const
{
    // The minimum equals the preferred size so a layout cannot squeeze the cards.
    return sizeHint();
}

std::optional<VoicingCardGridView::Hit> VoicingCardGridView::hitAt(QPointF point) const
{
    // The first card containing the point decides; a point on that card outside both the button
    // and the select area, such as the title or notes line, gives no hit and ends the search.
    for (int i = 0; i < cardCount(); ++i) {
        if (!cardRect(i).contains(point))
            continue;
        if (auditionButtonRect(i).contains(point))
            return Hit{i, true};
        if (selectRect(i).contains(point))
            return Hit{i, false};
        return std::nullopt;
    }
    return std::nullopt;
}

void VoicingCardGridView::mousePressEvent(QMouseEvent* event)
{
    // Cleared first so that a press with another button leaves nothing pending.
    pressed_.reset();
    if (event->button() == Qt::LeftButton)
        pressed_ = hitAt(event->position());
    event->accept();
}

void VoicingCardGridView::mouseReleaseEvent(QMouseEvent* event)
{
    // Taking the value clears pressed_ on every release, so a later release without a press does
    // nothing.
    const auto pressed = std::exchange(pressed_, std::nullopt);
    if (event->button() != Qt::LeftButton || !pressed)
        return;
    const auto released = hitAt(event->position());
    // A click counts only when the release lands on the same card and the same part as the press;
    // dragging off cancels it.
    if (!released || released->index != pressed->index || released->audition != pressed->audition)
        return;
    // A copy: the handler may replace the cards.
    const ChordVoicingCandidate candidate = card(released->index);
    if (released->audition) {
        if (onAudition)
            onAudition(candidate);
    } else if (onSelect) {
        onSelect(candidate);
    }
}

bool VoicingCardGridView::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const auto hit = hitAt(help->pos());
        // Any point off a clickable part hides a tooltip left from before.
        if (!hit)
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(),
                               hit->audition ? auditionToolTip() : selectToolTip(card(hit->index)), this);
        // Consumed so QWidget's own tooltip handling does not also run.
        return true;
    }
    return QWidget::event(event);
}

void VoicingCardGridView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF exposed = event->rect();
    for (int i = 0; i < cardCount(); ++i) {
        // Cards outside the exposed rectangle are skipped.
        if (cardRect(i).intersects(exposed))
            paintCard(painter, i);
    }
}

void VoicingCardGridView::paintCard(QPainter& painter, int index) const
{
    const ChordVoicingCandidate& c = card(index);
    const bool current = isCurrent(index);
    const bool auditioning = isAuditioning(index);
    const VoicingCardLayout layout = voicingCardLayout(c.isCustomUnnamed);
    const QRectF rect = cardRect(index);

    painter.save();
    // After the translation the layout rects, which are relative to the card's corner, can be used
    // as they are.
    painter.translate(rect.topLeft());
    const QRectF box(0, 0, rect.width(), rect.height());
    QPainterPath shape;
    shape.addRoundedRect(box, cornerRadius, cornerRadius);
    painter.fillPath(shape, current ? colors::orange(0.14) : colors::white(0.05));

    // Header: title, "現在", speaker button.
    const QRectF& header = layout.header;
    // Leaves the button width plus a 2 + 4 point gap: 154 - 22 - 6 = 126 points for the title.
    double titleWidth = header.width() - auditionWidth - 2 - 4;
    if (current) {
        const Chip badge = currentBadge();
        const QSizeF size = chipSize(badge);
        // The current badge and 4 points before it come out of the title width as well.
        titleWidth -= size.width() + 4;
        // The title is measured at the reduced width so the badge sits right after the drawn,
        // possibly elided, text rather than at the header's end.
        LabelRow probe;
        probe.parts.push_back(titlePart(c, titleWidth));
        const double x = header.left() + labelRowSize(probe).width() + 4;
        paintChip(painter, badge, QRectF(x, header.center().y() - size.height() / 2, size.width(), size.height()));
    }
    LabelRow title;
    title.color = current ? colors::orange() : Qt::white;
    title.parts.push_back(titlePart(c, titleWidth));
    paintLabelRow(painter, title, QRectF(header.left(), header.top(), titleWidth, header.height()), Qt::AlignLeft);

    QPainterPath button;
    button.addRoundedRect(layout.auditionButton, 4, 4);
    // Cyan fill and the larger speaker symbol mark the card being auditioned.
    painter.fillPath(button, auditioning ? colors::cyan(0.25) : colors::white(0.09));
    const double side = symbolBoxSide(10);
    drawSymbol(painter,
               QRectF(layout.auditionButton.center().x() - side / 2, layout.auditionButton.center().y() - side / 2,
                      side, side),
               auditioning ? "speaker.wave.3.fill" : "speaker.wave.2.fill",
               auditioning ? colors::cyan() : colors::white(0.75));

    // Present only in the layout of a custom unnamed shape.
    if (layout.notesLine) {
        LabelRow notes;
        notes.color = colors::cyan(0.95);
        notes.parts.push_back(
            LabelPart::makeText(toQString(c.notesSummary()), systemFont(8.5, FontWeight::semibold, FontDesign::monospaced))
                .limited(layout.notesLine->width(), Qt::ElideRight, 0.75));
        paintLabelRow(painter, notes, *layout.notesLine, Qt::AlignLeft);
    }

    paintMiniFretboardDiagram(painter, layout.diagram, c, current);

    const Chip badge = positionBadge(c);
    const QSizeF badgeSize = chipSize(badge);
    const QRectF& summary = layout.summaryRow;
    // The position badge is right-aligned; the summary text gets the rest of the row less 4
    // points.
    paintChip(painter, badge,
              QRectF(summary.right() - badgeSize.width(), summary.center().y() - badgeSize.height() / 2,
                     badgeSize.width(), badgeSize.height()));
    LabelRow summaryText;
    summaryText.color = colors::secondaryLabel();
    summaryText.parts.push_back(
        LabelPart::makeText(c.isCustomUnnamed ? QStringLiteral("%1音").arg(c.notes.size()) : toQString(c.fretSummary()),
                            systemFont(9, FontWeight::semibold, FontDesign::monospaced))
            .limited(summary.width() - badgeSize.width() - 4, Qt::ElideRight));
    paintLabelRow(painter, summaryText, QRectF(summary.left(), summary.top(), summary.width() - badgeSize.width() - 4,
                                               summary.height()),
                  Qt::AlignLeft);

    // The inset keeps the outline's stroke inside the card box, more for the thicker 1.5 pen of
    // the current card, and the radius shrinks by the same amount so the corners stay concentric.
    const double inset = current ? 0.75 : 0.4;
    QPainterPath outline;
    outline.addRoundedRect(box.adjusted(inset, inset, -inset, -inset), cornerRadius - inset, cornerRadius - inset);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(current ? QPen(colors::orange(0.85), 1.5) : QPen(colors::white(0.12), 0.8));
    painter.drawPath(outline);
    // Undoes the translation so the next card starts from widget coordinates.
    painter.restore();
}

} // namespace quillaro
