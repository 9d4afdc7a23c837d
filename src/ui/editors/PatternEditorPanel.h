#pragma once

// The frame of a step-pattern editor of the upper studio (rhythm guitar,
// percussion): a dark panel with rounded corners, outlined in cyan while a
// measure is loaded into the upper studio, holding four rows from the top:
// the header (title, selection chip, audition button, metronome button), the
// settings row, the grid row and the bottom row. The header follows the
// part's preview player and sync flag; the subclass fills the other rows and
// says what the live selection is. Hiding the panel stops its own preview.

#include "core/Published.h"
#include "model/TimelineModel.h"

#include <QColor>
#include <QWidget>

#include <string>

class QHBoxLayout;
class QVBoxLayout;

namespace quillaro {

class AccompanimentPreviewPlayer;
class ChipButton;
class ChipLabel;

class PatternEditorPanel : public QWidget {
    Q_OBJECT
public:
    struct Header {
        std::string titleSymbol;
        QColor titleSymbolColor;
        QString title;
        QString partName; // in the synced audition tooltips
    };

    ~PatternEditorPanel() override;

    TimelineModel& timeline() const { return timeline_; }
    AccompanimentPreviewPlayer& preview() const { return preview_; }

    ChipLabel* titleLabel() const { return title_; }
    ChipButton* selectionChip() const { return selectionChip_; }
    ChipButton* auditionButton() const { return auditionButton_; }
    ChipButton* metronomeButton() const { return metronomeButton_; }

    // The number of selected ids that still name a note the grid shows.
    virtual std::size_t liveSelectionCount() const = 0;

protected:
    PatternEditorPanel(TimelineModel& timeline, AccompanimentPreviewPlayer& preview, TimelineModel::UpperStudioPart part,
                       Published<bool>& syncAudition, Header header, QWidget* parent);

    // The three rows below the header, for the subclass to fill.
    QHBoxLayout* settingsRow() const { return settingsRow_; }
    void setGridRow(QWidget* grid);
    QHBoxLayout* bottomRow() const { return bottomRow_; }

    virtual void clearSelection() = 0;
    // The audition tooltip with realtime sync off.
    virtual QString unsyncedAuditionTooltip() const = 0;
    // The fretboard the audition button hands over (none for percussion).
    virtual FretboardModel* auditionFretboard() const { return nullptr; }
    // Stops the part's own preview (when the panel leaves the screen).
    virtual void stopOwnPreview() = 0;

    // Reads the header's state again. The panel follows its preview player,
    // the sync switch and flag; the subclass calls this once it is built and
    // whenever its selection or the text of unsyncedAuditionTooltip() changes.
    void refreshHeader();

    void paintEvent(QPaintEvent* event) override;
    void hideEvent(QHideEvent* event) override;

    TimelineModel& timeline_;
    AccompanimentPreviewPlayer& preview_;
    SubscriptionBag subscriptions_;

private:
    TimelineModel::UpperStudioPart part_;
    Published<bool>& syncAudition_;
    Header header_;
    QVBoxLayout* column_ = nullptr;
    QHBoxLayout* settingsRow_ = nullptr;
    QHBoxLayout* bottomRow_ = nullptr;
    ChipLabel* title_ = nullptr;
    ChipButton* selectionChip_ = nullptr;
    ChipButton* auditionButton_ = nullptr;
    ChipButton* metronomeButton_ = nullptr;
};

} // namespace quillaro
