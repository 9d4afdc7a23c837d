#pragma once

// The tempo control of the toolbar: "BPM", −1, the tempo (a click opens a
// typed entry), +1 and a menu of preset tempos. Every change it makes keeps
// the tempo within 40…260.

#include <QPointer>
#include <QWidget>
#include <optional>

#include "core/ProjectDocument.h"
#include "core/Published.h"
#include "ui/FretTextField.h"
#include "ui/MenuItem.h"

namespace quillaro {

class ChipButton;
class TimelineModel;

// Whether the tempo is shown as a text field for typing.
struct BPMInputState {
    Published<bool> isEditing{false};
};

class BPMControlView : public QWidget {
    Q_OBJECT
public:
    static constexpr double lowestTempo = ProjectDocument::minBpm;
    static constexpr double highestTempo = ProjectDocument::maxBpm;
    static constexpr int presets[] = {60, 70, 80, 90, 100, 110, 120, 130, 140, 150, 160, 170, 180};

    explicit BPMControlView(TimelineModel& timeline, QWidget* parent = nullptr);
    ~BPMControlView() override;

    // The tempo as shown: rounded to the nearest integer, halves away from zero.
    static long long shownTempo(double bpm);
    // The tempo a typed text sets, or nothing when the text is not one number:
    // trimmed, full-width forms made ASCII, read as a C floating-point number
    // (the whole text), rounded, then limited to 40…260 (not-a-number → 260).
    static std::optional<double> tempoFromText(const QString& text);

    const BPMInputState& inputState() const { return inputState_; }
    // The entry field while the tempo is being typed.
    FretTextField* textField() const { return field_; }
    MenuItems presetMenuItems();

    // The actions of the controls.
    void stepDown();
    void stepUp();
    void beginEntry();
    void choosePreset(int tempo);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void commitText(const QString& text);
    // Closes the entry; an open field commits its text first.
    void endEntry();
    void refresh();

    TimelineModel& timeline_;
    BPMInputState inputState_;
    ChipButton* valueButton_ = nullptr;
    QWidget* valueSlot_ = nullptr;
    QPointer<FretTextField> field_;
    Subscription bpmWatch_;
};

} // namespace quillaro
