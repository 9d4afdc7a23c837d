#pragma once

// The quit flow. Every request to quit by the user (the window's close
// button, the quit command, the end of an interactive desktop session) asks
// the project manager's save question at most once; SIGTERM does not ask.
// When quitting goes ahead the quit steps run exactly once: the strums, the
// pattern preview and the song stop, the autosave file is written and the
// sound engine shuts down (a JACK server that does not answer is waited for
// only briefly; the application object then ends the process).

#include <QObject>

namespace quillaro {

class MIDIManager;

class AppTermination : public QObject {
    Q_OBJECT
public:
    explicit AppTermination(MIDIManager& midi, QObject* parent = nullptr);

    // Asks whether to save (unless quitting was already decided). True when
    // quitting goes ahead, after the quit steps ran; false when the user
    // cancelled, or while the question of an earlier request is still open.
    bool requestTermination();
    // The end of the desktop session: asks only when the session manager
    // allows interaction, else quits without asking (the autosave keeps the
    // work). False when the user cancelled.
    bool requestSessionEnd(bool interactionAllowed);
    // Stops what sounds, writes the autosave, shuts the sound engine down;
    // does nothing after the first call.
    void runQuitSteps();

    bool isTerminating() const { return decided_; }
    bool isAsking() const { return asking_; }
    bool quitStepsDone() const { return stepsDone_; }

Q_SIGNALS:
    // Emitted once, after the quit steps ran.
    void terminating();

private:
    MIDIManager& midi_;
    bool asking_ = false;
    bool decided_ = false;
    bool stepsDone_ = false;
};

} // namespace quillaro
