#pragma once

// The voicing cards of the voicing popover, three to a row: each card shows
// one candidate's name, its mini chord diagram, its fret summary and position,
// marks the current voicing and the one being auditioned, and has a speaker
// button. One painted widget; only the cards in the exposed area are drawn.

#include <QRectF>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/ChordVoicingCandidate.h"

namespace quillaro {

// Where the parts of one card lie, relative to its top-left corner.
struct VoicingCardLayout {
    static constexpr double width = 168;
    static constexpr double padding = 7;

    double height = 0;
    QRectF header;
    QRectF auditionButton;
    std::optional<QRectF> notesLine; // custom unnamed shapes only
    QRectF selectArea;               // the diagram and the summary row: clicking it applies the voicing
    QRectF diagram;
    QRectF summaryRow;
};
VoicingCardLayout voicingCardLayout(bool isCustomUnnamed);

class VoicingCardGridView : public QWidget {
    Q_OBJECT
public:
    static constexpr int columns = 3;
    static constexpr double columnSpacing = 8;
    static constexpr double rowSpacing = 8;
    static constexpr double verticalPadding = 2;
    static constexpr double trailingPadding = 4;

    explicit VoicingCardGridView(QWidget* parent = nullptr);

    void setCards(std::vector<ChordVoicingCandidate> shown, std::vector<int> currentFrets,
                  std::optional<std::string> auditioningId);

    std::function<void(const ChordVoicingCandidate&)> onSelect;
    std::function<void(const ChordVoicingCandidate&)> onAudition;

    int cardCount() const { return int(cards_.size()); }
    const ChordVoicingCandidate& card(int index) const { return cards_[std::size_t(index)]; }
    bool isCurrent(int index) const;
    bool isAuditioning(int index) const;
    // In widget coordinates.
    QRectF cardRect(int index) const;
    QRectF auditionButtonRect(int index) const;
    QRectF selectRect(int index) const;

    static QString auditionToolTip();
    static QString selectToolTip(const ChordVoicingCandidate& candidate);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;

private:
    struct Hit {
        int index = -1;
        bool audition = false;
    };
    std::optional<Hit> hitAt(QPointF point) const;
    void relayout();
    void paintCard(QPainter& painter, int index) const;

    std::vector<ChordVoicingCandidate> cards_;
    std::vector<int> currentFrets_;
    std::optional<std::string> auditioningId_;
    std::vector<double> rowTops_;
    std::vector<double> rowHeights_;
    double contentHeight_ = 0;
    std::optional<Hit> pressed_;
};

} // namespace quillaro
