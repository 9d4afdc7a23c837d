#pragma once

// The note items of one role-by-step grid: what the grid's notes are, who
// holds their selection, which TimelineModel operations edit them and how
// they look and sound. A grid paints its notes and routes its gestures here;
// no note is a widget.
//
// Two kinds exist, rhythm-guitar strokes and percussion hits, each in two
// modes chosen by the measure index: with one, the notes of that measure and
// the selection of the grid's MeasureNoteSelectionState (the timeline cells);
// without one, the upper-studio editor pattern and the model's editor
// selection (the pattern editors). The group-drag flag and offset always live
// in the grid's MeasureNoteSelectionState.

#include "core/Uuid.h"
#include "ui/cells/StepGrid.h"

#include <QColor>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace quillaro {

class TimelineModel;
struct MeasureNoteSelectionState;
enum class RhythmGuitarRole;
enum class PercussionRole;

class StepNoteItems {
public:
    virtual ~StepNoteItems() = default;

    virtual int rowCount() const = 0;
    // The stored name of a row's role, and the colour of its bars.
    virtual QString rowName(int row) const = 0;
    virtual QColor rowColor(int row) const = 0;
    virtual StepNoteLook look() const = 0;
    virtual NoteMenuTexts menuTexts() const = 0;

    virtual std::vector<StepGridNote> notes() const = 0;
    // The steps of the grid the notes are shown on (2…32).
    virtual int stepCount() const = 0;
    // The mode's selection as stored (it may name notes that are gone).
    virtual std::set<Uuid> storedSelection() const = 0;
    virtual void setSelection(std::set<Uuid> ids) = 0;
    // The stored selection limited to the current notes that the grid shows
    // (a note past the end of a shrunken grid keeps its place, unselected);
    // every decision uses it.
    std::set<Uuid> validSelection() const;

    // Grid edits.
    virtual void toggleAt(int row, std::int64_t step) = 0;
    virtual std::optional<QString> clipboardSummary() const = 0;
    virtual std::size_t clipboardCount() const = 0;
    virtual void paste(std::optional<int> row, std::optional<std::int64_t> step, bool keepOriginalPosition) = 0;

    // Note edits.
    virtual void moveOne(const Uuid& id, std::int64_t toStep, int toRow) = 0;
    // The distinct rows the moved notes have after the move.
    virtual std::vector<int> moveGroup(const std::set<Uuid>& ids, int deltaSteps, int deltaRows) = 0;
    virtual void setLength(const Uuid& id, std::int64_t steps) = 0;
    virtual void removeOne(const Uuid& id) = 0;
    virtual void removeMany(const std::set<Uuid>& ids) = 0;
    virtual void copy(const std::set<Uuid>& ids) = 0;

    // Sounds the rows one after another (nothing for kinds or modes that stay silent).
    virtual void auditionRows(const std::vector<int>& rows) = 0;

    // A single drag moves only when it lands elsewhere (percussion) rather
    // than whenever it moved by a whole step or row (rhythm guitar).
    virtual bool movesOnlyToAnotherPlace() const = 0;
};

// The grid's menu of an empty cell over these items (cells name their
// measure). `cellEdited` runs with the cell's row after the "ここにペースト"
// paste and after the place entry.
MenuItems cellMenu(StepNoteItems& items, GridCell cell, std::optional<std::int64_t> measureIndex,
                   std::function<void(int row)> cellEdited = {});

// Runs each action on the main queue `spacingMs` × its position from now;
// the application owns the timers, so they run whatever view goes away.
void runStaggered(std::vector<std::function<void()>> actions, int spacingMs);

class RhythmGuitarNoteItemView final : public StepNoteItems {
public:
    using AuditionHandler = std::function<void(RhythmGuitarRole)>;

    // Without a measure index the items edit the editor pattern. Without an
    // audition handler they never sound (the timeline cells).
    RhythmGuitarNoteItemView(TimelineModel& timeline, MeasureNoteSelectionState& selection,
                             std::optional<std::int64_t> blockIdx, bool compact,
                             AuditionHandler auditionHandler = {});

    int rowCount() const override { return 4; }
    QString rowName(int row) const override;
    QColor rowColor(int row) const override;
    StepNoteLook look() const override;
    NoteMenuTexts menuTexts() const override;
    std::vector<StepGridNote> notes() const override;
    int stepCount() const override;
    std::set<Uuid> storedSelection() const override;
    void setSelection(std::set<Uuid> ids) override;
    void toggleAt(int row, std::int64_t step) override;
    std::optional<QString> clipboardSummary() const override;
    std::size_t clipboardCount() const override;
    void paste(std::optional<int> row, std::optional<std::int64_t> step, bool keepOriginalPosition) override;
    void moveOne(const Uuid& id, std::int64_t toStep, int toRow) override;
    std::vector<int> moveGroup(const std::set<Uuid>& ids, int deltaSteps, int deltaRows) override;
    void setLength(const Uuid& id, std::int64_t steps) override;
    void removeOne(const Uuid& id) override;
    void removeMany(const std::set<Uuid>& ids) override;
    void copy(const std::set<Uuid>& ids) override;
    void auditionRows(const std::vector<int>& rows) override;
    bool movesOnlyToAnotherPlace() const override { return false; }

    static constexpr int auditionSpacingMs = 20;

private:
    TimelineModel& timeline_;
    MeasureNoteSelectionState& selection_;
    std::optional<std::int64_t> blockIdx_;
    bool compact_;
    AuditionHandler auditionHandler_;
};

class PercussionNoteItemView final : public StepNoteItems {
public:
    // Without a measure index the items edit the editor pattern and sound
    // through the percussion preview at its volume; with one they sound on
    // the percussion track with the measure's kit.
    PercussionNoteItemView(TimelineModel& timeline, MeasureNoteSelectionState& selection,
                           std::optional<std::int64_t> blockIdx, bool compact);

    int rowCount() const override { return 3; }
    QString rowName(int row) const override;
    QColor rowColor(int row) const override;
    StepNoteLook look() const override;
    NoteMenuTexts menuTexts() const override;
    std::vector<StepGridNote> notes() const override;
    int stepCount() const override;
    std::set<Uuid> storedSelection() const override;
    void setSelection(std::set<Uuid> ids) override;
    void toggleAt(int row, std::int64_t step) override;
    std::optional<QString> clipboardSummary() const override;
    std::size_t clipboardCount() const override;
    void paste(std::optional<int> row, std::optional<std::int64_t> step, bool keepOriginalPosition) override;
    void moveOne(const Uuid& id, std::int64_t toStep, int toRow) override;
    std::vector<int> moveGroup(const std::set<Uuid>& ids, int deltaSteps, int deltaRows) override;
    void setLength(const Uuid& id, std::int64_t steps) override;
    void removeOne(const Uuid& id) override;
    void removeMany(const std::set<Uuid>& ids) override;
    void copy(const std::set<Uuid>& ids) override;
    void auditionRows(const std::vector<int>& rows) override;
    bool movesOnlyToAnotherPlace() const override { return true; }

    static constexpr int auditionSpacingMs = 15;

private:
    bool isMeasure() const;

    TimelineModel& timeline_;
    MeasureNoteSelectionState& selection_;
    std::optional<std::int64_t> blockIdx_;
    bool compact_;
};

} // namespace quillaro
