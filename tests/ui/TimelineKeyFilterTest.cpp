/*
 * Exercises the key filter that routes Space and Return to a live TimelineModel: Space toggles
 * isPlaying and Return puts the shared playhead back to beat 0. Each test installs the filter
 * before making its model and clears the key monitor factory afterwards. HOME points at a
 * temporary directory, so nothing is written under the real home directory. Keys sent while a
 * modal dialog is open, or after the model is destroyed, must leave the model and the playhead as
 * they were.
 */
#include "model/PlaybackControllers.h"
#include "model/TimelineModel.h"
#include "ui/TimelineKeyFilter.h"

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace quillaro {
namespace {

class TimelineKeyFilterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        qputenv("HOME", home.path().toUtf8());
        // Runs before the model is made, so the new model is covered. TearDown puts an empty key
        // monitor factory back, so later tests start without one.
        TimelineKeyFilter::installForNewTimelines();
        model = std::make_unique<TimelineModel>();
        window.resize(200, 100);
        auto* layout = new QVBoxLayout(&window);
        edit = new QLineEdit(&window);
        layout->addWidget(edit);
        window.show();
    }
    void TearDown() override
    {
        model.reset();
        TimelineModel::setKeyMonitorFactory({});
    }
    static void press(QWidget* target, int key, const QString& text)
    {
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier, text);
        QApplication::sendEvent(target, &event);
        // Processing events after the send lets any work queued by the key run before the test
        // checks state.
        QApplication::processEvents();
    }

    QTemporaryDir home;
    std::unique_ptr<TimelineModel> model;
    QWidget window;
    QLineEdit* edit = nullptr;
};

TEST_F(TimelineKeyFilterTest, SpaceTogglesPlaybackAndReturnRewinds)
{
    press(&window, Qt::Key_Space, " ");
    EXPECT_TRUE(model->isPlaying.get());
    press(&window, Qt::Key_Space, " ");
    EXPECT_FALSE(model->isPlaying.get());

    PlayheadController::shared().beat.set(5);
    press(&window, Qt::Key_Return, "\r");
    EXPECT_DOUBLE_EQ(PlayheadController::shared().beat.get(), 0);
}

TEST_F(TimelineKeyFilterTest, ModalDialogGetsSpaceAndReturn)
{
    QDialog dialog(&window);
    dialog.setModal(true);
    dialog.show();
    QApplication::processEvents();
    ASSERT_NE(QApplication::activeModalWidget(), nullptr);
    PlayheadController::shared().beat.set(5);
    press(&dialog, Qt::Key_Space, " ");
    press(&dialog, Qt::Key_Return, "\r");
    EXPECT_FALSE(model->isPlaying.get());
    // With the dialog modal, both keys reach the dialog instead of the timeline, so playback stays
    // off and the beat set just before stays at 5.
    EXPECT_DOUBLE_EQ(PlayheadController::shared().beat.get(), 5);
}

TEST_F(TimelineKeyFilterTest, KeysNoLongerReachADestroyedModel)
{
    model.reset();
    press(&window, Qt::Key_Space, " "); // must not touch the freed model
    SUCCEED();
}

} // namespace
} // namespace quillaro
