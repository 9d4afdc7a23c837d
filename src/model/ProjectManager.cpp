// State, naming rules, recent projects and the references to the live models.

#include "model/ProjectManager.h"

#include "audio/MIDIManager.h"
#include "model/FretboardModel.h"
#include "model/MIDIManagerInstrumentHost.h"
#include "model/TimelineModel.h"
#include "platform/DebouncedAction.h"
#include "platform/Paths.h"
#include "platform/SerialQueue.h"
#include "platform/UserDefaults.h"

#include <QFileInfo>

namespace quillaro {

namespace {

// The UserDefaults key of the recent list, stored as a string list: loadRecentProjects reads it
// and addToRecentProjects rewrites it.
constexpr const char* kRecentProjectsKey = "recentProjects";

// Case-sensitive, so "song.QLR" is not seen as a project suffix and sanitizeProjectURL turns it
// into "song.QLR.qlr".
bool endsWith(const QString& text, const char* suffix)
{
    return text.endsWith(QLatin1String(suffix), Qt::CaseSensitive);
}

// The last path component without its last extension; unchanged when the
// name has none (or is an extension only, such as ".qlr").
QString withoutExtension(const QString& name)
{
    // A dot at index 0 is not an extension: "song.qlr" gives "song", "a.b.json" gives "a.b",
    // ".qlr" stays ".qlr", "song" stays "song".
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? name.left(dot) : name;
}

} // namespace

ProjectManager& ProjectManager::shared()
{
    // Built on the first call; the constructor then reads the recent list from the preferences.
    static ProjectManager instance;
    return instance;
}

ProjectManager::ProjectManager() : instrumentHost_(&MIDIManagerInstrumentHost::shared())
{
    loadRecentProjects();
    reportWriteFailuresOf(UserDefaults::standard());
}

void ProjectManager::setInstrumentHost(ProjectInstrumentHost* host)
{
    // Null falls back to the sound engine's host, so together with the constructor instrumentHost_
    // is never null.
    instrumentHost_ = host ? host : &MIDIManagerInstrumentHost::shared();
}

ProjectManager::~ProjectManager() = default;

FretboardModel* ProjectManager::currentFretboard() const
{
    // The raw pointer is handed out only while the subscription made in setCurrentModels still
    // reports connected; otherwise callers get nullptr.
    return fretboardLifetime_.connected() ? fretboard_ : nullptr;
}

MIDIManager* ProjectManager::currentMIDI() const
{
    // Yields nullptr once the manager is gone, or when it was never owned by a shared_ptr
    // (weak_from_this is then empty).
    return midi_.lock().get();
}

void ProjectManager::setCurrentModels(TimelineModel& timeline, FretboardModel& fretboard, MIDIManager& midi)
{
    currentTimeline = &timeline;
    // Subscribes again only for a different fretboard or a disconnected token, so repeated calls
    // with the same model keep one subscription; the empty handler exists only to give
    // fretboardLifetime_ something to report on.
    if (fretboard_ != &fretboard || !fretboardLifetime_.connected()) {
        fretboard_ = &fretboard;
        fretboardLifetime_ = fretboard.frets.subscribe([](const std::vector<int>&) {});
    }
    midi_ = midi.weak_from_this();
}

QString ProjectManager::sanitizeProjectURL(const QString& path)
{
    // Each pass can expose another doubled suffix, so the outer loop runs until a pass changes
    // nothing. For example "a.qlr.qlr.json" becomes "a.qlr.qlr" in the first pass and "a.qlr" in
    // the second.
    QString p = path;
    bool changed = true;
    while (changed) {
        changed = false;
        while (endsWith(p, ".qlr.qlr")) {
            p.chop(4);
            changed = true;
        }
        while (endsWith(p, ".json.json")) {
            p.chop(5);
            changed = true;
        }
        while (endsWith(p, ".qlr.json")) {
            p.chop(5);
            changed = true;
        }
        // ".json.qlr" keeps the project suffix.
        while (endsWith(p, ".json.qlr")) {
            p.chop(9);
            p += QStringLiteral(".qlr");
            changed = true;
        }
    }
    // "song" becomes "song.qlr" and "song.txt" becomes "song.txt.qlr", while a path ending in
    // ".json" is kept as it is.
    if (!endsWith(p, ".qlr") && !endsWith(p, ".json"))
        p += QStringLiteral(".qlr");
    return p;
}

QString ProjectManager::cleanProjectName(const QString& path)
{
    // "/x/song.qlr.json" gives "song.qlr" here and "song" after the loop. The break stops the loop
    // for a name such as ".qlr", which withoutExtension leaves unchanged.
    QString name = withoutExtension(QFileInfo(path).fileName());
    while (endsWith(name, ".qlr") || endsWith(name, ".json")) {
        const QString shorter = withoutExtension(name);
        if (shorter == name)
            break;
        name = shorter;
    }
    return name;
}

QString ProjectManager::autoSaveURL()
{
    const QString folder = Paths::applicationSupportDirectory();
    // A failure shows in the write that follows.
    (void)Paths::ensureDirectory(folder);
    return folder + QStringLiteral("/autosave_project.json");
}

QString ProjectManager::filePanelFolder() const
{
    if (const auto& file = currentFileURL.get())
        return QFileInfo(*file).absolutePath();
    return Paths::documentsDirectory();
}

void ProjectManager::loadRecentProjects()
{
    std::vector<QString> list;
    // A missing list counts as empty, and empty paths or files no longer on disk are dropped. The
    // filtered list is only published here; the stored list is left as it was.
    for (const std::string& stored : UserDefaults::standard().stringListValue(kRecentProjectsKey).value_or(
             std::vector<std::string>{})) {
        const QString path = QString::fromStdString(stored);
        if (!path.isEmpty() && QFileInfo::exists(path))
            list.push_back(path);
    }
    recentProjects.set(std::move(list));
}

void ProjectManager::addToRecentProjects(const QString& path)
{
    std::vector<QString> list = recentProjects.get();
    // Removing the path first keeps each path once and moves a reopened file to the front. Adding
    // an eleventh path drops the oldest so at most maxRecentProjects remain.
    std::erase(list, path);
    list.insert(list.begin(), path);
    if (list.size() > maxRecentProjects)
        list.resize(maxRecentProjects);
    std::vector<std::string> stored;
    stored.reserve(list.size());
    for (const QString& p : list)
        stored.push_back(p.toStdString());
    // The published list and the stored strings are set in the same order, so the next launch
    // reads back exactly this list.
    recentProjects.set(std::move(list));
    UserDefaults::standard().setStringList(kRecentProjectsKey, stored);
}

void ProjectManager::resetForTesting()
{
    // The restore chain is cancelled so its pending steps do nothing. Then the autosave is unbound
    // and its background writes are awaited, so no autosave lands after the state below is reset.
    cancelInstrumentRestore();
    unbindAutoSave();
    waitForAutoSaveWrites();
    currentProjectName.set(untitledProjectName);
    currentFileURL.set(std::nullopt);
    hasUnsavedChanges.set(false);
    isApplyingDocument = false;
    pendingOpenURL.reset();
    lastHandledExternalOpen.reset();
    loadRecentProjects();
}

} // namespace quillaro
