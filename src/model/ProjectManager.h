#pragma once

#include "core/Published.h"

#include <QPointer>

namespace quillaro {

class TimelineModel;

// The process-wide project manager (created on first use, main thread only).
class ProjectManager {
public:
    static ProjectManager& shared();

    // The window's timeline; the model registers itself when it is created.
    QPointer<TimelineModel> currentTimeline;
    // True while a loaded document or a new project is written into the
    // models: undo recording, realtime sync and the model's own follow-up
    // observers stay silent meanwhile.
    bool isApplyingDocument = false;
    Published<bool> hasUnsavedChanges{false};

private:
    ProjectManager() = default;
};

} // namespace quillaro
