#pragma once

// What the widget benchmarks share: an offscreen Qt application (or one on
// the platform QT_QPA_PLATFORM names, e.g. xcb on an X display) in a
// temporary home with a silent sound engine, and songs whose every lane
// holds notes.

#include "audio/MIDIManager.h"
#include "model/TimelineModel.h"
#include "platform/NullMIDIBackend.h"
#include "ui/Palette.h"

#include "../tests/support/SampleSong.h"
#include "../tests/support/SilentSoundEngine.h"
#include "BenchApplication.h"

#include <QApplication>

#include <memory>

namespace quillaro::bench {

// Makes the widget application once, as an `App` (QApplication or a
// subclass), under the offscreen platform unless QT_QPA_PLATFORM names
// another, with the dark appearance and a silent sound engine.
template <typename App = QApplication>
App& ensureWidgetApplication(const char* programName)
{
    static App& app = [programName]() -> App& {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        App& made = keptApplication<App>(programName);
        applyDarkAppearance();
        MIDIManager::setSharedFactory([] {
            return std::make_shared<MIDIManager>(std::make_unique<NullMIDIBackend>(),
                                                 std::make_unique<testing::SilentSynth>());
        });
        return made;
    }();
    return app;
}

// Makes the song of `model` `measures` measures long, repeating the new
// document's progression, with every lane filled when `filled`.
inline void fillSong(TimelineModel& model, std::size_t measures, bool filled)
{
    model.blocks.mutate([&](MeasureList& list) {
        const MeasureList pattern = list;
        list = MeasureList();
        for (std::size_t i = 0; i < measures; ++i) {
            MeasureBlock copy = pattern.empty() ? MeasureBlock(MeasureBlockInit{}) : pattern[i % pattern.size()];
            copy.id = Uuid::random();
            if (filled)
                test::fillEveryLane(copy, i);
            list.push_back(std::move(copy));
        }
    });
}

// A model holding such a song.
inline std::unique_ptr<TimelineModel> makeSong(std::size_t measures, bool filled)
{
    auto model = std::make_unique<TimelineModel>();
    fillSong(*model, measures, filled);
    return model;
}

} // namespace quillaro::bench
