#pragma once

// The window's bottom line: the internal-sound switch with the master volume,
// the status chip showing the timeline's status message, and the output hint
// at the right edge.

#include "core/Published.h"

#include <QAbstractButton>
#include <QWidget>

#include <string>

class QSlider;

namespace quillaro {

class MIDIManager;
class TimelineModel;

// What a status message reports, which gives its look: a failure, a warning
// (something that does not work as it should, such as a JACK server that does
// not answer), or anything else.
enum class StatusKind { success, warning, error };
StatusKind statusKindOf(const std::string& message);

// A labelled on/off switch: the text, then a pill with a sliding knob.
class SwitchToggle : public QAbstractButton {
    Q_OBJECT
public:
    explicit SwitchToggle(const QString& text, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The status message on a chip of its kind's colour and mark. A message cut to the
// chip's width, or shown shorter than it is, has the whole text as tooltip.
class StatusChip : public QWidget {
    Q_OBJECT
public:
    explicit StatusChip(QWidget* parent = nullptr);
    // `message` is shown; `whole` is the text it was cut from.
    void setMessage(const QString& message, const QString& whole);
    QString message() const { return message_; }
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void updateToolTip();

    QString message_;
    QString whole_;
};

class StatusLine : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* internalAudioTitle = "内蔵試聴音源";
    static constexpr const char* outputHint =
        "DAW連携: 仮想ポート『QuillaroOut1』『Out2』『Out3』稼働中。各トラックのOut選択と直結し、個別受信可能です";

    StatusLine(TimelineModel& timeline, MIDIManager& midi, QWidget* parent = nullptr);

    SwitchToggle* internalAudioSwitch() const { return switch_; }
    QWidget* volumeIcon() const { return volumeIcon_; }
    QSlider* volumeSlider() const { return slider_; }
    StatusChip* statusChip() const { return chip_; }
    QWidget* hint() const { return hint_; }

    // Keeps the message the start left (a project that could not be read,
    // one restored from the autosave) over the start's word that no JACK
    // server answers, until a later message (a server's arrival or loss
    // included). The output picker's dot and the missing hint tell of the
    // server meanwhile.
    void keepStartMessage();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void showAudio();
    void showStatus();

    TimelineModel& timeline_;
    MIDIManager& midi_;
    SwitchToggle* switch_ = nullptr;
    QWidget* volumeIcon_ = nullptr;
    QSlider* slider_ = nullptr;
    StatusChip* chip_ = nullptr;
    QWidget* hint_ = nullptr;
    bool keepingStartMessage_ = false;
    SubscriptionBag subscriptions_;
};

} // namespace quillaro
