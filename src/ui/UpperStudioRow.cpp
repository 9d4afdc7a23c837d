/*
 * Lays out the fretboard and the three pattern editors side by side without a QLayout.
 * shareEditorWidths splits the width in two passes: first the editors with a maximum grow evenly
 * towards their ideal widths, then whatever remains goes evenly to the editors without one.
 * currentBounds raises a fitsContent editor's minimum to what its content asks for now; both size
 * hints and layOut start from it, so a child's LayoutRequest or a resize places every editor
 * again.
 */
#include "ui/UpperStudioRow.h"

#include <QEvent>

#include <algorithm>
#include <limits>
#include <numeric>

namespace quillaro {

// With the row's table and width 1301: minimums use 1120; the first pass raises rhythm and
// percussion by their shared gap of 60 to 330 and 320; the second gives 30 each to fretboard and
// melody, then the last point to the fretboard, for 351, 300, 330, 320.
template <std::size_t N>
std::array<int, N> shareEditorWidths(const std::array<EditorWidthBounds, N>& editors, int width)
{
    std::array<int, N> widths{};
    int used = 0;
    for (std::size_t i = 0; i < N; ++i)
        used += widths[i] = editors[i].minimum;
    // The bounded editors grow towards their ideal widths first, evenly.
    auto grow = [&](auto target, auto takes) {
        for (;;) {
            std::size_t growing = 0;
            int step = std::numeric_limits<int>::max();
            for (std::size_t i = 0; i < N; ++i) {
                if (takes(i) && widths[i] < target(i)) {
                    ++growing;
                    step = std::min(step, target(i) - widths[i]);
                }
            }
            const int room = width - used;
            if (growing == 0 || room <= 0)
                return;
            // At least 1, so a remainder smaller than the number of growers is still handed out
            // one point at a time; at most the smallest gap, so no editor passes its target within
            // a round.
            const int share = std::max(1, std::min(step, room / int(growing)));
            // The used < width check stops the one-point rounds once the room is spent, so the
            // earliest editors take the remainder.
            for (std::size_t i = 0; i < N && used < width; ++i) {
                if (takes(i) && widths[i] < target(i)) {
                    widths[i] += share;
                    used += share;
                }
            }
        }
    };
    // An editor with a maximum but no ideal targets its minimum and never grows; the maximum
    // itself only marks the editor as bounded here.
    grow([&](std::size_t i) { return editors[i].ideal.value_or(editors[i].minimum); },
         [&](std::size_t i) { return editors[i].maximum.has_value(); });
    // The rest goes to the unbounded editors, evenly; a remainder of a point
    // or two to the first ones.
    grow([](std::size_t) { return std::numeric_limits<int>::max(); },
         [&](std::size_t i) { return !editors[i].maximum.has_value(); });
    return widths;
}

// The template body lives in this file, so N = 4 is the only size other files can use.
template std::array<int, 4> shareEditorWidths(const std::array<EditorWidthBounds, 4>&, int);

UpperStudioRow::UpperStudioRow(QWidget* fretboard, QWidget* melody, QWidget* rhythm, QWidget* percussion,
                               QWidget* parent)
    : QWidget(parent), editors_{fretboard, melody, rhythm, percussion}
{
    setObjectName(QStringLiteral("upperStudioRow"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Each editor is reparented to the row and given the table's minimum, its maximum or the
    // widget limit, and the row's fixed height.
    for (std::size_t i = 0; i < editors_.size(); ++i) {
        editors_[i]->setParent(this);
        editors_[i]->setMinimumWidth(bounds[i].minimum);
        editors_[i]->setMaximumWidth(bounds[i].maximum.value_or(QWIDGETSIZE_MAX));
        editors_[i]->setFixedHeight(height);
    }
    setFixedHeight(height);
}

std::array<EditorWidthBounds, 4> UpperStudioRow::currentBounds() const
{
    // Starts from the static table; only fitsContent editors, here the fretboard, can get a larger
    // minimum.
    std::array<EditorWidthBounds, 4> current = bounds;
    for (std::size_t i = 0; i < current.size(); ++i)
        if (current[i].fitsContent)
            current[i].minimum = std::max(current[i].minimum, editors_[i]->minimumSizeHint().width());
    return current;
}

QSize UpperStudioRow::minimumSizeHint() const
{
    const std::array<EditorWidthBounds, 4> current = currentBounds();
    const int editors = std::accumulate(current.begin(), current.end(), 0,
                                        [](int sum, const EditorWidthBounds& b) { return sum + b.minimum; });
    // With the table unchanged: 1120 + 3 × 8 = 1144.
    return {editors + spacing * int(current.size() - 1), height};
}

QSize UpperStudioRow::sizeHint() const
{
    const std::array<EditorWidthBounds, 4> current = currentBounds();
    const int editors = std::accumulate(current.begin(), current.end(), 0, [](int sum, const EditorWidthBounds& b) {
        // An ideal counts only when above its minimum; the table gives 320 + 270 + 330 + 320 + 24
        // = 1264.
        return sum + std::max(b.minimum, b.ideal.value_or(b.minimum));
    });
    return {editors + spacing * int(current.size() - 1), height};
}

bool UpperStudioRow::event(QEvent* event)
{
    // An editor's minimum changed: the row's own hints follow, and the
    // editors are laid out again.
    if (event->type() == QEvent::LayoutRequest) {
        // The row has no QLayout, so it handles these requests itself.
        updateGeometry();
        layOut();
    }
    return QWidget::event(event);
}

void UpperStudioRow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layOut();
}

void UpperStudioRow::layOut()
{
    // Spacing comes off first and the rest is clamped at 0; below the sum of the minimums the
    // editors keep their minimums and extend past the right edge.
    const int room = std::max(0, width() - spacing * int(editors_.size() - 1));
    const std::array<int, 4> widths = shareEditorWidths(currentBounds(), room);
    int x = 0;
    for (std::size_t i = 0; i < editors_.size(); ++i) {
        editors_[i]->setGeometry(x, 0, widths[i], height);
        x += widths[i] + spacing;
    }
}

} // namespace quillaro
