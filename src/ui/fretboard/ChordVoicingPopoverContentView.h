#pragma once

// The content of a voicing popover: title with the number of proposals,
// filter chips, a note when the host's voicing is not among the proposals,
// the scrollable card grid and a footer with the host's actions. Every
// change of the state redraws it; it closes the popover (through the state)
// after a selection, a footer action or its close button.

#include <QString>
#include <QStringList>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/ChordVoicingCandidate.h"
#include "core/Published.h"
#include "ui/fretboard/ChordVoicingPopoverState.h"

class QScrollArea;

namespace quillaro {

class ChipButton;
class ChipLabel;
class MIDIManager;
class VoicingCardGridView;

struct VoicingPopoverActions {
    std::function<void(const ChordVoicingCandidate&)> onSelect;
    std::function<void()> onCopy;         // no "コピー" button when empty
    std::function<void()> onInsertAtHead; // no "先頭に挿入" button when empty
    std::function<void()> onAppendToEnd;  // no "末尾に追加" button when empty
};

// What the content shows of a list of candidates and the host's frets.
struct VoicingPopoverSummary {
    int total = 0;
    int openCount = 0;   // candidates with an open string
    int closedCount = 0; // candidates without one
    bool showsFilterRow = false;  // both kinds are present
    QString currentVoicingNote;   // empty when the note is hidden
};
VoicingPopoverSummary voicingPopoverSummary(const std::vector<ChordVoicingCandidate>& candidates,
                                            const std::vector<int>& currentFrets);

class ChordVoicingPopoverContentView : public QWidget {
    Q_OBJECT
public:
    static constexpr int contentWidth = 552;
    static constexpr int maxGridHeight = 360;
    static constexpr int auditionSpeedMs = 24;
    static constexpr int auditionMarkMs = 750;

    ChordVoicingPopoverContentView(ChordVoicingPopoverState& state, std::uint8_t auditionChannel, int auditionPort,
                                   VoicingPopoverActions actions, std::shared_ptr<MIDIManager> midi,
                                   QWidget* parent = nullptr);

    ChordVoicingPopoverState& state() const { return state_; }

    // Parts, for the hosts' tests.
    QString titleText() const;
    QString countText() const;
    QString subtitleText() const;
    // The filter chips' labels, empty while the row is hidden.
    QStringList filterChipTexts() const;
    ChipButton* filterChip(VoicingFilterMode mode) const;
    // The current-voicing note, empty while hidden.
    QString currentVoicingNote() const;
    bool showsEmptyMessage() const;
    VoicingCardGridView* cardGrid() const { return grid_; }
    ChipButton* closeButton() const { return closeButton_; }
    // The footer's buttons in order ("コピー", "先頭に挿入", "末尾に追加" as given).
    std::vector<ChipButton*> footerButtons() const { return footerButtons_; }

    // Card actions (the grid's clicks call these).
    void selectCandidate(const ChordVoicingCandidate& candidate);
    void auditionCandidate(const ChordVoicingCandidate& candidate);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuild();
    void closeFromContent();

    ChordVoicingPopoverState& state_;
    std::uint8_t auditionChannel_;
    int auditionPort_;
    VoicingPopoverActions actions_;
    std::shared_ptr<MIDIManager> midi_;

    ChipLabel* title_ = nullptr;
    ChipLabel* count_ = nullptr;
    ChipLabel* subtitle_ = nullptr;
    ChipButton* closeButton_ = nullptr;
    QWidget* filterRow_ = nullptr;
    std::vector<std::pair<VoicingFilterMode, ChipButton*>> filterChips_;
    ChipLabel* currentNote_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    VoicingCardGridView* grid_ = nullptr;
    QWidget* emptyMessage_ = nullptr;
    std::vector<ChipButton*> footerButtons_;
    SubscriptionBag subscriptions_;
};

} // namespace quillaro
