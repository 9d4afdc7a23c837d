#pragma once

#include <QObject>
#include <QPointer>

namespace quillaro {

class TimelineModel;

// The application-wide key filter of the main window: Space toggles playback
// and Return rewinds to the start, wherever the focus is, except where typing
// must win (see decideKeyShortcut). Installed on the application object while
// it exists.
class TimelineKeyFilter : public QObject {
public:
    explicit TimelineKeyFilter(TimelineModel& model);
    ~TimelineKeyFilter() override;

    // Makes every TimelineModel created from now on install this filter.
    static void installForNewTimelines();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<TimelineModel> model_;
};

} // namespace quillaro
