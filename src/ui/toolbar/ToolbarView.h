#pragma once

// The strip across the top of the main window: the application header, the
// project controls, the MIDI output picker, then at the right end the
// transport group (with the tempo control) and the MIDI export group.
// Every label follows the observed models; every control is one model call.
// The row never wraps: in a window narrower than the row it scrolls
// sideways (by a standard scroll bar below it while it does not fit, or by
// the wheel turned either way), so the window can be narrower than the
// toolbar's natural width.

#include <QImage>
#include <QWidget>
#include <optional>

class QScrollArea;

#include "ui/toolbar/ToolbarProjectGroup.h"

namespace quillaro {

class MIDIExportGroup;
class MIDIOutputPicker;
class TransportGroup;

class ToolbarView : public QWidget {
    Q_OBJECT
public:
    // On the process-wide project manager, sound engine and audio exporter.
    ToolbarView(TimelineModel& timeline, FretboardModel& fretboard, QWidget* parent = nullptr);
    explicit ToolbarView(const ToolbarModels& models, QWidget* parent = nullptr);
    ~ToolbarView() override;

    // The "AppIcon" resource, "png" before "icns", looked up once per process.
    static const std::optional<QImage>& cachedAppIcon();

    ToolbarProjectGroup* projectGroup() const { return project_; }
    MIDIOutputPicker* outputPicker() const { return picker_; }
    TransportGroup* transportGroup() const { return transport_; }
    MIDIExportGroup* exportGroup() const { return export_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QScrollArea* scroll_ = nullptr;
    QWidget* row_ = nullptr;
    ToolbarProjectGroup* project_ = nullptr;
    MIDIOutputPicker* picker_ = nullptr;
    TransportGroup* transport_ = nullptr;
    MIDIExportGroup* export_ = nullptr;
};

} // namespace quillaro
