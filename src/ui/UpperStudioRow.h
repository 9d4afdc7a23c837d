#pragma once

// The upper-studio row: the fretboard and the three pattern editors side by
// side, 8 apart, each 230 high, sized by a width table. Every editor has a
// minimum width; an editor with a maximum is kept at its ideal width, and the
// width left over is shared evenly by the editors without a maximum. With
// less room, the editors without a maximum keep their minimums while the
// others grow evenly towards their ideals; below the sum of the minimums
// the row keeps its minimum width (its scroll area scrolls).

#include <QWidget>

#include <array>
#include <optional>

namespace quillaro {

struct EditorWidthBounds {
    int minimum = 0;
    std::optional<int> ideal;   // none: only the minimum is asked for
    std::optional<int> maximum; // none: unbounded
    bool fitsContent = false;   // never narrower than the editor's own minimum size
};

// The widths of the editors within `width` (spacing left out).
template <std::size_t N>
std::array<int, N> shareEditorWidths(const std::array<EditorWidthBounds, N>& editors, int width);

class UpperStudioRow : public QWidget {
    Q_OBJECT
public:
    static constexpr int spacing = 8;
    static constexpr int height = 230;
    static constexpr std::array<EditorWidthBounds, 4> bounds{{
        {320, std::nullopt, std::nullopt, true}, // fretboard
        {270, std::nullopt, std::nullopt}, // melody pattern editor
        {270, 330, 370},                   // rhythm-guitar pattern editor
        {260, 320, 360},                   // percussion pattern editor
    }};

    UpperStudioRow(QWidget* fretboard, QWidget* melody, QWidget* rhythm, QWidget* percussion,
                   QWidget* parent = nullptr);

    const std::array<QWidget*, 4>& editors() const { return editors_; }
    // The width table with the minimums the editors' contents need now.
    std::array<EditorWidthBounds, 4> currentBounds() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void layOut();

    std::array<QWidget*, 4> editors_;
};

} // namespace quillaro
