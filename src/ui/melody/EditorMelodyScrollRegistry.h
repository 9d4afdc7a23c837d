#pragma once

// Keeps each melody editor's grid scrolled to the model's display pitch. The
// registry remembers, per editor ("inline", "popout"), the scroll area that
// holds its grid and answers the note drag's scroll queries; the anchor,
// owned by the grid, registers the area and centres the target pitch when the
// model asks for it.

#include "core/Uuid.h"

#include <QObject>
#include <QPointer>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>

class QAbstractScrollArea;
class QWidget;

namespace quillaro {

class EditorMelodyScrollRegistry {
public:
    static EditorMelodyScrollRegistry& shared();

    void registerScrollArea(const std::string& key, QAbstractScrollArea* area);
    // The registered area while it exists.
    QAbstractScrollArea* scrollView(const std::string& key) const;
    // Distance from the top of the content to the top of the visible area (0 without an area).
    double currentTopY(const std::string& key) const;
    double visibleHeight(const std::string& key) const;
    // The auto-scroll step for the pointer's position now (0 without an area).
    double edgeScrollDeltaY(const std::string& key) const;
    // Scrolls by `deltaY` within the content; returns the top offset after the call.
    double scrollBy(const std::string& key, double deltaY);

    // Keys whose next change of target pitch is recorded without scrolling.
    std::set<std::string> suppressNextSnapKeys;

private:
    std::map<std::string, QPointer<QAbstractScrollArea>> scrollViews_;
};

// What an update of the anchor does.
enum class AnchorAction {
    none,            // nothing
    recordOnly,      // a suppressed snap: the new target is remembered, no scroll
    attach,          // register the scroll area again, without scrolling
    attachAndCentre, // register and centre the target pitch
};

struct AnchorMemory {
    std::optional<Uuid> lastTrigger;
    std::uint8_t lastTargetPitch = 0;
    bool hasInitialized = false;
};

// The decision of one update: `memory` and the suppression set are updated.
AnchorAction anchorUpdate(AnchorMemory& memory, const Uuid& trigger, std::uint8_t targetPitch, bool registered,
                          std::set<std::string>& suppressKeys, const std::string& key);

// The anchor of one grid widget that sits inside a scroll area.
class EditorMelodyScrollSyncAnchor : public QObject {
public:
    EditorMelodyScrollSyncAnchor(QWidget& content, std::string key);

    const std::string& scrollKey() const { return key_; }
    // Runs the synchronisation with the grid's current values.
    void update(int topPitch, std::uint8_t targetPitch, double rowHeight, const Uuid& trigger);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void attach(bool centre, int topPitch, std::uint8_t targetPitch, double rowHeight);

    QWidget& content_;
    std::string key_;
    AnchorMemory memory_;
    // A centring that waited for the scroll area to get a height.
    struct PendingCentre {
        int topPitch;
        std::uint8_t targetPitch;
        double rowHeight;
    };
    std::optional<PendingCentre> pending_;
    QPointer<QAbstractScrollArea> watched_;
};

} // namespace quillaro
