#pragma once

// The instrument row of a track header: which sound the track plays inside
// the program (an internal instrument, a percussion kit, or an LV2 instrument
// hosted for the track), a menu to choose it, and the "UI" button that opens
// the hosted instrument's editor. The row writes the track's own settings,
// asks the sound engine to apply them and reports in the status line.

#include "core/AUPluginDescriptor.h"
#include "core/InternalInstrument.h"
#include "core/Published.h"
#include "ui/MenuItem.h"

#include <QColor>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <optional>
#include <string>

namespace quillaro {

class ChipButton;
class MIDIManager;
class TimelineModel;
struct Track;

// What the row shows for a track: loading, a hosted instrument, or the
// internal instrument.
struct InstrumentSelectorLook {
    enum class State { loading, hosted, internal };
    State state = State::internal;
    QColor color;
    std::string symbol;
    QString label;
    QString toolTip;
    bool showsEditorButton = false;
};

// The instrument the engine hosts for the track, if any.
std::optional<AUPluginDescriptor> activeHostedInstrument(const MIDIManager& midi, std::int64_t trackIndex);
bool isLoadingHostedInstrument(const MIDIManager& midi, std::int64_t trackIndex);

InstrumentSelectorLook instrumentSelectorLook(const Track& track, std::int64_t trackIndex,
                                              const std::optional<AUPluginDescriptor>& active, bool loading);

// The choices (each also writes the status line).
void chooseMelodicInstrument(TimelineModel& timeline, MIDIManager& midi, std::int64_t trackIndex,
                             InternalInstrument instrument);
// New measures take the kit; existing measures without a kit of their own are
// pinned to the kit they sound with now.
void setDefaultPercussionKit(TimelineModel& timeline, MIDIManager& midi, std::int64_t trackIndex,
                             InternalInstrument kit);
void overwriteAllMeasuresKit(TimelineModel& timeline, MIDIManager& midi, std::int64_t trackIndex,
                             InternalInstrument kit);
// Writes the choice, then loads the instrument and opens its editor. The
// completion finds the track by its id; a failed load puts back the choice of
// the instrument that still sounds.
void selectHostedInstrument(TimelineModel& timeline, MIDIManager& midi, std::int64_t trackIndex,
                            const AUPluginDescriptor& descriptor);
void openHostedInstrumentEditor(TimelineModel& timeline, MIDIManager& midi, std::int64_t trackIndex);

// At most this many LV2 instruments are listed flat; more are grouped by maker.
inline constexpr std::size_t flatInstrumentListLimit = 10;

MenuItems trackInstrumentMenuItems(TimelineModel& timeline, MIDIManager& midi, std::int64_t trackIndex);

class TrackInstrumentSelectorRow : public QWidget {
    Q_OBJECT
public:
    TrackInstrumentSelectorRow(TimelineModel& timeline, MIDIManager& midi, std::int64_t trackIndex,
                               double controlHeight, QWidget* parent = nullptr);

    ChipButton* menuButton() const { return menu_; }
    ChipButton* editorButton() const { return editor_; }
    const InstrumentSelectorLook& look() const { return look_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();
    void layOut();

    TimelineModel& timeline_;
    MIDIManager& midi_;
    std::int64_t trackIndex_;
    double controlHeight_;
    InstrumentSelectorLook look_;
    ChipButton* menu_ = nullptr;
    ChipButton* editor_ = nullptr;
    SubscriptionBag subscriptions_;
};

} // namespace quillaro
