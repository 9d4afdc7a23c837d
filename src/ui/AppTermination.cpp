#include "ui/AppTermination.h"

#include "audio/MIDIManager.h"
#include "model/AudioExporter.h"
#include "model/PatternPreviewSyncEngine.h"
#include "model/ProjectManager.h"
#include "model/TimelineModel.h"

namespace quillaro {

AppTermination::AppTermination(MIDIManager& midi, QObject* parent) : QObject(parent), midi_(midi) {}

bool AppTermination::requestTermination()
{
    if (decided_)
        return true;
    // A request made while the question is open (a second signal, a close
    // during the modal alert) is left to the answer of the first.
    if (asking_)
        return false;
    asking_ = true;
    const bool goAhead =
        ProjectManager::shared().confirmTerminationIfNeeded() == ProjectManager::TerminateReply::terminateNow;
    asking_ = false;
    // SIGTERM, arriving while the question was open, has decided already.
    if (!goAhead && !decided_)
        return false;
    runQuitSteps();
    return true;
}

bool AppTermination::requestSessionEnd(bool interactionAllowed)
{
    if (interactionAllowed)
        return requestTermination();
    if (asking_)
        return false;
    runQuitSteps();
    return true;
}

void AppTermination::runQuitSteps()
{
    decided_ = true;
    if (stepsDone_)
        return;
    stepsDone_ = true;
    ProjectManager& project = ProjectManager::shared();
    // What sounds ends before the song's stop sends its all-notes-off, and
    // nothing is struck after it: the strums, then the pattern preview.
    midi_.finishStrums();
    PatternPreviewSyncEngine::shared().stopAllAndWait();
    if (TimelineModel* timeline = project.currentTimeline.data())
        timeline->stop();
    // A running export would otherwise keep rendering through the engine
    // that is shut down below.
    AudioExporter::shared().cancel();
    // Written before anything may wait on the JACK server. The sound engine
    // letting go of its instruments below is no edit of the song.
    project.saveCurrentProjectNow();
    project.unbindAutoSave();
    // A server that does not answer is waited for only briefly; the
    // application then ends without the sound engine's destructors.
    midi_.shutdownForAppTermination();
    Q_EMIT terminating();
}

} // namespace quillaro
