#pragma once

// The toolbar's MIDI output group: a dot that is green while the virtual
// sources are up, the destination pop-up bound both ways to the sound
// engine's choice, and the rescan button.

#include <QWidget>

#include "core/Published.h"

class QComboBox;

namespace quillaro {

class ChipButton;
class MIDIManager;

class MIDIOutputPicker : public QWidget {
    Q_OBJECT
public:
    explicit MIDIOutputPicker(MIDIManager& midi, QWidget* parent = nullptr);
    ~MIDIOutputPicker() override;

    QComboBox* destinationPopUp() const { return popUp_; }
    bool dotIsActive() const { return dotActive_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refreshEntries();
    void refreshSelection();

    MIDIManager& midi_;
    QWidget* dot_ = nullptr;
    QComboBox* popUp_ = nullptr;
    bool dotActive_ = false;
    SubscriptionBag watches_;
};

} // namespace quillaro
