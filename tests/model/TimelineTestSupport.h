#pragma once

// Shared helpers of the timeline model tests: a clean home for each test and
// waits on the event loop for the model's debounced work.

#include "model/ProjectManager.h"
#include "model/TimelineModel.h"
#include "support/RunMainQueue.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QSettings>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <set>

namespace quillaro::testing {

// Runs the event loop for about ms milliseconds.
inline void waitMs(int ms)
{
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// The ids of the notes that `pick` takes.
template <class Notes, class Pick>
std::set<Uuid> idsWhere(const Notes& notes, Pick pick)
{
    std::set<Uuid> out;
    for (const auto& n : notes)
        if (pick(n))
            out.insert(n.id);
    return out;
}

// Stacks notes past the cells of an 8-step grid, as a group move (which
// leaves the notes where the group lands) allows: fills every row, moves the
// first row onto the next, fills it again.
template <class Roles, class Toggle, class MoveUp>
void stackRows(const Roles& roles, Toggle toggle, MoveUp moveUp)
{
    const auto fill = [&](auto role) {
        for (std::int64_t step = 0; step < 8; ++step)
            toggle(role, step);
    };
    for (auto role : roles)
        fill(role);
    moveUp(roles[0]);
    fill(roles[0]);
}

// Runs the tasks already posted to the main queue.
inline void drainMainQueue()
{
    QCoreApplication::processEvents();
}

inline std::filesystem::path documentsFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation).toStdString();
}

// Every test starts with no user defaults and no pattern folders.
class CleanHomeTest : public ::testing::Test {
protected:
    void SetUp() override { resetHome(); }
    void TearDown() override { resetHome(); }

    static void resetHome()
    {
        QSettings().clear();
        QSettings().sync();
        std::error_code ignored;
        std::filesystem::remove_all(documentsFolder() / "Quillaro", ignored);
        ProjectManager::shared().isApplyingDocument = false;
    }
};

// A fresh model per test, created after the home was cleaned.
class TimelineModelTest : public CleanHomeTest {
protected:
    void SetUp() override
    {
        CleanHomeTest::SetUp();
        model = std::make_unique<TimelineModel>();
    }
    void TearDown() override
    {
        model.reset();
        CleanHomeTest::TearDown();
    }

    // Waits past the history debounce so that a pending change is committed
    // (longer when a loaded machine runs the commit late).
    void settleHistory()
    {
        waitMs(TimelineModel::historyCommitDelayMs + 40);
        ASSERT_TRUE(runMainQueueUntil([&] { return !model->hasPendingHistoryCommit(); }, 10000));
    }

    std::unique_ptr<TimelineModel> model;
};

} // namespace quillaro::testing
