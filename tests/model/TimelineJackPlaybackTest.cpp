#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <csignal>
#include <cstdlib>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "TimelineTestSupport.h"
#include "audio/FretboardStrum.h"
#include "audio/MIDIManager.h"
#include "model/MIDIManagerSequencerOutput.h"
#include "platform/JackMIDIBackend.h"
#include "platform/MIDIEventScheduler.h"
#include "support/CaseName.h"
#include "support/PrivateJackServer.h"
#include "support/RunMainQueue.h"

namespace quillaro {
namespace {

using testing::MIDIReceiver;
using testing::PrivateJackServer;
using testing::runMainQueueUntil;

// Rounds of the stop/restart test; scripts/jack-stop-restart.sh asks for 100.
int roundsWanted()
{
    const char* value = std::getenv("QUILLARO_JACK_STOP_ROUNDS");
    const int rounds = value ? std::atoi(value) : 0;
    return rounds > 0 ? rounds : 3;
}

// Ends the process with a message when the main thread stops answering: a
// frozen round is reported as such instead of as a hung test.
class MainThreadWatchdog {
public:
    explicit MainThreadWatchdog(std::chrono::seconds limit) : limit_(limit)
    {
        ticker_.setInterval(50);
        QObject::connect(&ticker_, &QTimer::timeout, [this] { beat_ = now(); });
        ticker_.start();
        beat_ = now();
        thread_ = std::thread([this] {
            while (!done_) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                if (now() - beat_.load() > limit_.count() * 1000) {
                    std::fprintf(stderr, "main thread frozen for %lld s in round %d\n",
                                 static_cast<long long>(limit_.count()), round.load());
                    std::_Exit(3);
                }
            }
        });
    }
    ~MainThreadWatchdog()
    {
        done_ = true;
        thread_.join();
    }
    std::atomic<int> round{0};

private:
    static long long now()
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    std::chrono::seconds limit_;
    QTimer ticker_;
    std::atomic<long long> beat_{0};
    std::atomic<bool> done_{false};
    std::thread thread_;
};


// The sample song played by the model through the sound engine on a private
// jackd reaches a MIDI receiver on each virtual port: every generated note,
// on the track's port and channel, at its beat.
class TimelineJackPlaybackTest : public testing::TimelineModelTest {
protected:
    // `synchronous`: see PrivateJackServer.
    explicit TimelineJackPlaybackTest(bool synchronous = true)
        : server(PrivateJackServer::uniqueName(), 256, synchronous)
    {
    }
    void SetUp() override
    {
        // The process-wide engine stays off the private server.
        MIDIManager::shared();
        TimelineModelTest::SetUp();
        ASSERT_TRUE(server.start()) << "jackd did not start: " << server.log();
        manager = MIDIManager::makeSystemManager();
        // On a busy machine the ports may come up after the start stopped
        // waiting for the server.
        ASSERT_TRUE(runMainQueueUntil([&] { return manager->isVirtualPortActive.get(); }));
        output = std::make_unique<MIDIManagerSequencerOutput>(*manager);
        model->useGPUPlaybackOverlay.set(false);
        model->setPlaybackEnvironment(queue, *output);
    }
    void TearDown() override
    {
        TimelineModelTest::TearDown();
        output.reset();
        if (manager)
            manager->shutdownForAppTermination();
        manager.reset();
    }

    PrivateJackServer server;
    std::shared_ptr<MIDIManager> manager;
    SerialQueue queue{"test.sequencer"};
    std::unique_ptr<MIDIManagerSequencerOutput> output;
};

struct NoteOn {
    double beat;
    int channel;
    int note;
    int velocity;
    auto key() const { return std::tie(beat, note, velocity, channel); }
};

TEST_F(TimelineJackPlaybackTest, TheSampleSongReachesAReceiverOnEveryPort)
{
    std::array<std::unique_ptr<MIDIReceiver>, 3> receivers;
    for (int p = 0; p < 3; ++p) {
        receivers[static_cast<size_t>(p)] = std::make_unique<MIDIReceiver>("receiver" + std::to_string(p + 1));
        ASSERT_TRUE(receivers[static_cast<size_t>(p)]->connectFrom("QuillaroClient:QuillaroOut" +
                                                                   std::to_string(p + 1)));
    }

    // The note-ons the song holds, per port, in play order.
    const double bpm = 480; // 16 beats in 2 s
    std::array<std::vector<NoteOn>, 3> expected;
    const auto& tracks = model->tracks.get();
    const SongPositions& positions = model->songPositions();
    for (int i = 0; i < positions.count(); ++i) {
        const MeasureBlock& block = model->blocks.get()[static_cast<size_t>(i)];
        for (size_t t = 0; t < tracks.size(); ++t) {
            const auto entry = block.eventsByTrack.find(tracks[t].id);
            if (entry == block.eventsByTrack.end() || block.isTrackMutedInMeasure(static_cast<int>(t)))
                continue;
            for (const NoteEvent& e : entry->second)
                expected[static_cast<size_t>(tracks[t].midiPort - 1)].push_back(
                    {positions.blockStartBeat(i) + e.startBeat, tracks[t].channel, e.note, e.velocity});
        }
    }
    for (auto& list : expected)
        std::sort(list.begin(), list.end(), [](const NoteOn& a, const NoteOn& b) { return a.key() < b.key(); });
    ASSERT_FALSE(expected[0].empty());
    ASSERT_FALSE(expected[2].empty());

    // The note-ons the program did not play because they came long overdue
    // after the server stood still, per port.
    auto& backend = dynamic_cast<JackMIDIBackend&>(manager->backend());
    const std::array<MIDIRef, 3> sources{manager->outEndpoint1(), manager->outEndpoint2(), manager->outEndpoint3()};
    const auto droppedOn = [&](size_t p) {
        std::vector<NoteOn> notes;
        for (const auto& bytes : backend.droppedNoteOns(sources[p]))
            notes.push_back({0, (bytes[0] & 0x0F) + 1, bytes[1], bytes[2]});
        return notes;
    };
    const auto isOn = [](const std::vector<std::uint8_t>& bytes) {
        return bytes.size() == 3 && (bytes[0] & 0xF0) == 0x90 && bytes[2] > 0;
    };
    const auto isOff = [](const std::vector<std::uint8_t>& bytes) {
        return bytes.size() == 3 && ((bytes[0] & 0xF0) == 0x80 || ((bytes[0] & 0xF0) == 0x90 && bytes[2] == 0));
    };

    model->isLooping.set(false);
    model->bpm.set(bpm);
    model->play();
    ASSERT_TRUE(testing::runMainQueueUntil([&] { return !model->isPlaying.get(); }, 10000));
    // The last cycles reach the receivers (late on a loaded machine); a
    // moment more shows any message too many.
    const auto allArrived = [&] {
        for (size_t p = 0; p < 3; ++p) {
            size_t ons = 0, offs = 0;
            for (const auto& ev : receivers[p]->events()) {
                ons += isOn(ev.data());
                offs += isOff(ev.data());
            }
            if (ons + droppedOn(p).size() < expected[p].size() || offs < ons)
                return false;
        }
        return true;
    };
    EXPECT_TRUE(testing::waitFor(allArrived, std::chrono::milliseconds(10000)));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));

    size_t droppedTotal = 0;
    for (size_t p = 0; p < 3; ++p) {
        std::vector<NoteOn> received; // note-ons in arrival order
        int offs = 0;
        for (const auto& ev : receivers[p]->events()) {
            const auto bytes = ev.data();
            if (isOn(bytes))
                received.push_back({0, (bytes[0] & 0x0F) + 1, bytes[1], bytes[2]});
            offs += isOff(bytes);
        }
        const std::vector<NoteOn> dropped = droppedOn(p);
        droppedTotal += dropped.size();
        EXPECT_EQ(received.size() + dropped.size(), expected[p].size())
            << "port " << p + 1 << ": " << received.size() << " heard, " << dropped.size() << " dropped";
        EXPECT_GE(offs, static_cast<int>(received.size())) << "every note ended, port " << p + 1;
        // In order: the notes of each beat arrive after those of the beat
        // before (within one beat in any order), each either heard or among
        // the dropped ones, which are in play order too. Timing itself is
        // measured by the benchmarks, not here. `heardSoFar` holds the
        // numbers of received notes that can account for the beats so far
        // (the rest of them dropped).
        const auto byNote = [](const NoteOn& a, const NoteOn& b) {
            return std::tie(a.note, a.velocity, a.channel) < std::tie(b.note, b.velocity, b.channel);
        };
        const auto sameNotes = [&](std::vector<NoteOn> a, std::vector<NoteOn> b) {
            std::sort(a.begin(), a.end(), byNote);
            std::sort(b.begin(), b.end(), byNote);
            return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                              [&](const NoteOn& x, const NoteOn& y) { return !byNote(x, y) && !byNote(y, x); });
        };
        std::set<size_t> heardSoFar{0};
        size_t k = 0;
        while (k < expected[p].size() && !heardSoFar.empty()) {
            size_t end = k;
            while (end < expected[p].size() && expected[p][end].beat == expected[p][k].beat)
                ++end;
            const std::vector<NoteOn> want(expected[p].begin() + static_cast<std::ptrdiff_t>(k),
                                           expected[p].begin() + static_cast<std::ptrdiff_t>(end));
            std::set<size_t> next;
            for (const size_t r : heardSoFar)
                for (size_t a = 0; a <= want.size(); ++a) {
                    const size_t d = k - r, b = want.size() - a;
                    if (r + a > received.size() || d + b > dropped.size())
                        continue;
                    std::vector<NoteOn> got(received.begin() + static_cast<std::ptrdiff_t>(r),
                                            received.begin() + static_cast<std::ptrdiff_t>(r + a));
                    got.insert(got.end(), dropped.begin() + static_cast<std::ptrdiff_t>(d),
                               dropped.begin() + static_cast<std::ptrdiff_t>(d + b));
                    if (sameNotes(got, want))
                        next.insert(r + a);
                }
            EXPECT_FALSE(next.empty()) << "port " << p + 1 << ": the notes of beat " << want.front().beat
                                       << " were neither heard in order nor dropped";
            heardSoFar = std::move(next);
            k = end;
        }
        EXPECT_TRUE(heardSoFar.count(received.size())) << "port " << p + 1;
    }
    // Only a stall of the server makes the program drop notes.
    if (droppedTotal > 0) {
        EXPECT_GT(backend.longStalls(), 0u) << droppedTotal << " notes dropped without a stall";
    }
    std::printf("%zu notes dropped after %llu long stalls of the server\n", droppedTotal,
                static_cast<unsigned long long>(backend.longStalls()));
}

// How the stop/restart test stops the server: QUILLARO_JACK_STOP_SIGNAL=TERM
// or KILL; by default the rounds alternate.
int stopSignal(int round)
{
    const char* value = std::getenv("QUILLARO_JACK_STOP_SIGNAL");
    const std::string name = value ? value : "";
    if (name == "TERM" || name == "KILL")
        return name == "KILL" ? SIGKILL : SIGTERM;
    return round % 2 ? SIGKILL : SIGTERM;
}

// Runs the main queue until pred() holds, as runMainQueueUntil does, and
// keeps the longest time one turn of the event loop took: how long the main
// thread was held by the work it ran.
template <class Pred>
bool runMainQueueTimedUntil(Pred pred, int timeoutMs, std::chrono::microseconds& longestTurn)
{
    QElapsedTimer timer;
    timer.start();
    while (!pred() && timer.elapsed() < timeoutMs) {
        const auto turnStart = std::chrono::steady_clock::now();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        longestTurn = std::max(longestTurn, std::chrono::duration_cast<std::chrono::microseconds>(
                                                std::chrono::steady_clock::now() - turnStart));
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return pred();
}

// The server is stopped (by its owner, SIGTERM, or by a crash, SIGKILL) while
// the song plays and started again: it is picked up again by itself, without
// a rescan, and the main thread never waits on JACK meanwhile.
// scripts/jack-stop-restart.sh reads the printed longest turn of the event
// loop.
TEST_F(TimelineJackPlaybackTest, StoppingAndRestartingTheServerWhilePlayingNeverFreezesTheMainThread)
{
    model->isLooping.set(true);
    model->bpm.set(240);
    MainThreadWatchdog watchdog(std::chrono::seconds(60));
    const int rounds = roundsWanted();
    std::map<int, int> back; // rounds back by signal
    std::chrono::microseconds longestTurn{0};
    for (int round = 0; round < rounds; ++round) {
        watchdog.round = round;
        if (!model->isPlaying.get())
            model->play();
        ASSERT_TRUE(model->isPlaying.get());
        testing::waitMs(100 + 37 * (round % 5)); // notes are under way
        const int signal = stopSignal(round);
        server.stop(signal == SIGKILL);
        // Playback goes on against the lost server.
        ASSERT_TRUE(runMainQueueTimedUntil([&] { return !manager->isVirtualPortActive.get(); }, 20000,
                                           longestTurn))
            << "round " << round;
        ASSERT_TRUE(server.start()) << "round " << round << ": " << server.log();
        ASSERT_TRUE(runMainQueueTimedUntil([&] { return manager->isVirtualPortActive.get(); }, 20000,
                                           longestTurn))
            << "round " << round << ": not back";
        ++back[signal];
    }
    std::printf("%d stop/restart rounds while playing (%d by SIGTERM, %d by SIGKILL), every one back without "
                "a rescan\n",
                rounds, back[SIGTERM], back[SIGKILL]);
    std::printf("longest main-thread turn: %.1f ms\n", double(longestTurn.count()) / 1000.0);
}

enum class Sound { strum, song };

struct StallCase {
    std::string name;
    Sound sound;
    int stallMs;
};

constexpr std::array<const char*, 4> kPorts{"QuillaroOut1", "QuillaroOut2", "QuillaroOut3", "Quillaro Out"};
constexpr double kRate = 48000;
// A stall after which the scheduler drops long overdue note-ons (JackClient).
constexpr double kLongStallMs = 100;
constexpr double kLateMs = std::chrono::duration<double, std::milli>(MIDIEventScheduler::kLateNoteOnLimit).count() + 5;

// The song or a strum through the engine while the server stalls. The server
// keeps its own pace, as one driving a sound card does: it does not wait for
// a client that is late.
class TimelineJackStallTest : public TimelineJackPlaybackTest, public ::testing::WithParamInterface<StallCase> {
protected:
    TimelineJackStallTest() : TimelineJackPlaybackTest(/*synchronous=*/false) {}
    void SetUp() override
    {
        TimelineJackPlaybackTest::SetUp();
        for (const char* port : kPorts) {
            receivers.push_back(std::make_unique<MIDIReceiver>(std::string("capture ") + port));
            ASSERT_TRUE(receivers.back()->connectFrom(std::string("QuillaroClient:") + port));
        }
    }

    std::vector<std::unique_ptr<MIDIReceiver>> receivers;
};

bool isNoteOn(const MIDIReceiver::Event& e) { return e.size == 3 && (e.bytes[0] & 0xF0) == 0x90 && e.bytes[2] > 0; }

double msBetween(jack_nframes_t from, jack_nframes_t to) { return (double(to) - double(from)) / kRate * 1000; }

// Note-ons that no note-off or all-notes-off on their channel ended
// afterwards.
std::vector<MIDIReceiver::Event> notesLeftSounding(const std::vector<MIDIReceiver::Event>& events)
{
    std::map<std::pair<int, int>, std::vector<MIDIReceiver::Event>> sounding;
    for (const auto& e : events) {
        if (e.size < 3)
            continue;
        const int kind = e.bytes[0] & 0xF0, channel = e.bytes[0] & 0x0F;
        if (isNoteOn(e)) {
            sounding[{channel, e.bytes[1]}].push_back(e);
        } else if (kind == 0x80 || kind == 0x90) {
            if (auto it = sounding.find({channel, e.bytes[1]}); it != sounding.end() && !it->second.empty())
                it->second.erase(it->second.begin());
        } else if (kind == 0xB0 && e.bytes[1] == 123) {
            std::erase_if(sounding, [&](const auto& s) { return s.first.first == channel; });
        }
    }
    std::vector<MIDIReceiver::Event> left;
    for (const auto& [key, ons] : sounding)
        left.insert(left.end(), ons.begin(), ons.end());
    return left;
}

// Note-ons within 2 ms of each other make one onset.
std::vector<std::vector<MIDIReceiver::Event>> onsetsOf(const std::vector<MIDIReceiver::Event>& events)
{
    std::vector<std::vector<MIDIReceiver::Event>> onsets;
    for (const auto& e : events)
        if (isNoteOn(e)) {
            if (onsets.empty() || msBetween(onsets.back().front().frame, e.frame) > 2)
                onsets.emplace_back();
            onsets.back().push_back(e);
        }
    return onsets;
}

// Written late, at the first frame of its cycle: played as soon as it could
// be, after the server, our client or the thread that sent it was held up.
bool writtenLate(const MIDIReceiver::Event& e) { return e.frame == e.cycleFrame; }

std::string describe(const std::vector<MIDIReceiver::Event>& events)
{
    std::string text;
    for (const auto& e : events) {
        char line[64];
        std::snprintf(line, sizeof line, "  %8.1f ms  %02X %3d %3d%s\n", msBetween(events.front().frame, e.frame),
                      e.bytes[0], e.bytes[1], e.bytes[2], writtenLate(e) ? "  (late)" : "");
        text += line;
    }
    return text;
}

// A strum (strings 35 ms apart, held 0.6 s) or the song at 240 bpm sounds;
// the server stops for `stallMs` (the strum's first string heard, the song
// 0.3 s in), then goes on. What no receiver may hear:
// a note-on that nothing ends, or note-ons closer together than the music
// has them (those of the stall crowded into the cycle after it, or the
// following ones squeezed while the server's timing catches up).
TEST_P(TimelineJackStallTest, EveryNoteThatSoundedIsEndedAndThePlayedOnesKeepTheirSpacing)
{
    const StallCase& c = GetParam();
    // What the music holds: its longest note, the shortest time between two
    // onsets, and the most notes struck together on each port.
    double longestNoteMs = 0, shortestGapMs = 0;
    std::array<int, kPorts.size()> chord{};
    if (c.sound == Sound::strum) {
        longestNoteMs = 5 * 35 + FretboardStrum::kHoldMs;
        shortestGapMs = 35;
        chord = {1, 0, 0, 1};
        manager->strum({-1, 3, 2, 0, 1, 0}, 1, 1, 35, 0);
    } else {
        const double beatMs = 60'000.0 / 240;
        std::map<double, std::array<int, kPorts.size()>> struck; // by beat
        const auto& tracks = model->tracks.get();
        const SongPositions& positions = model->songPositions();
        for (int i = 0; i < positions.count(); ++i)
            for (std::size_t t = 0; t < tracks.size(); ++t) {
                const auto& events = model->blocks.get()[std::size_t(i)].eventsByTrack;
                if (const auto entry = events.find(tracks[t].id); entry != events.end())
                    for (const NoteEvent& e : entry->second) {
                        longestNoteMs = std::max(longestNoteMs, e.durationBeats * beatMs);
                        auto& onset = struck[positions.blockStartBeat(i) + e.startBeat];
                        ++onset[std::size_t(tracks[t].midiPort - 1)];
                        ++onset.back(); // the fourth port carries every track
                    }
            }
        ASSERT_FALSE(struck.empty());
        // Around the loop too.
        shortestGapMs = (positions.totalBeats() - struck.rbegin()->first + struck.begin()->first) * beatMs;
        for (auto it = struck.begin(); it != struck.end(); ++it) {
            if (it != struck.begin())
                shortestGapMs = std::min(shortestGapMs, (it->first - std::prev(it)->first) * beatMs);
            for (std::size_t p = 0; p < chord.size(); ++p)
                chord[p] = std::max(chord[p], it->second[p]);
        }
        model->isLooping.set(true);
        model->bpm.set(240);
        model->play();
    }
    // The stall comes once the sound has reached the receivers.
    ASSERT_TRUE(runMainQueueUntil([&] { return receivers[0]->count() > 0; }));
    if (c.sound == Sound::song)
        testing::waitMs(300);
    server.pause(std::chrono::milliseconds(c.stallMs));
    // Past the end of every note that sounded before the stall or during it.
    testing::waitMs(int(longestNoteMs) + 300);

    int noteOns = 0;
    std::string heard; // what each receiver heard, for the log
    for (std::size_t p = 0; p < kPorts.size(); ++p) {
        SCOPED_TRACE(kPorts[p]);
        const auto events = receivers[p]->events();
        if (events.empty())
            continue;
        int offs = 0;
        for (const auto& e : events)
            offs += e.size == 3 && ((e.bytes[0] & 0xF0) == 0x80 || ((e.bytes[0] & 0xF0) == 0x90 && e.bytes[2] == 0));
        // Notes struck lately may still sound. A receiver skipped for some
        // cycles while a note's ending was due (a busy machine) cannot tell.
        const MIDIReceiver& receiver = *receivers[p];
        std::vector<MIDIReceiver::Event> left;
        int unheard = 0;
        for (const auto& e : notesLeftSounding(events)) {
            if (msBetween(e.frame, receiver.frame()) <= longestNoteMs)
                continue;
            const auto endingDue = jack_nframes_t(e.frame + (longestNoteMs + kLongStallMs) * kRate / 1000);
            if (receiver.missedBetween(e.frame, endingDue))
                ++unheard;
            else
                left.push_back(e);
        }
        EXPECT_TRUE(left.empty()) << left.size() << " notes left sounding, from "
                                  << msBetween(events.front().frame, left.front().frame) << " ms:\n"
                                  << describe(events);
        // A note-on played a little late after the stall shortens a gap by
        // up to the scheduler's limit; crowded or squeezed ones far more.
        // Across the stall (or another on a busy machine) the frames lack its
        // length. A busy moment shorter than a long stall (a sender or our
        // client held up) leaves note-ons to play as late as they came, at
        // the first frame of a cycle, crowded with the next or squeezed: the
        // design. After this test's stall they are dropped instead. The
        // receiver's own reads may come late on a busy machine, so it
        // measures a standstill only to tens of milliseconds.
        //
        // How long the server stood still after `a` was written until `b`
        // was. A standstill may come between writing `a` and reading it: the
        // cycle read before `a`'s, unless `a` came late after a standstill,
        // tells the frames' lag before it.
        const auto lagMs = [](jack_nframes_t frame, std::int64_t readUs) {
            return double(readUs) / 1000 - double(frame) / kRate * 1000;
        };
        const auto stoodStillAfter = [&](const MIDIReceiver::Event& a, const MIDIReceiver::Event& b) {
            double before = lagMs(a.cycleFrame, a.readUs);
            if (const auto cycle = receiver.cycleBefore(a.cycleFrame); cycle && !writtenLate(a))
                before = std::min(before, lagMs(cycle->frame, cycle->readUs));
            return lagMs(b.cycleFrame, b.readUs) - before;
        };
        // How long the server stood still just before `e` was written: within
        // the cycles after a long stall in which the scheduler drops overdue
        // note-ons. A long one, as the program surely saw it: twice its limit.
        const auto afterLongStall = [&](const MIDIReceiver::Event& e) {
            double before = lagMs(e.cycleFrame, e.readUs);
            auto cycle = receiver.cycleBefore(e.cycleFrame);
            for (int n = 0; cycle && n <= MIDIEventScheduler::kRepeatCycles; ++n) {
                before = std::min(before, lagMs(cycle->frame, cycle->readUs));
                cycle = receiver.cycleBefore(cycle->frame);
            }
            return lagMs(e.cycleFrame, e.readUs) - before >= 2 * kLongStallMs;
        };
        const auto writtenLateBetween = [&](jack_nframes_t after, jack_nframes_t upTo) {
            return std::any_of(events.begin(), events.end(),
                               [&](const auto& e) { return e.frame > after && e.frame <= upTo && writtenLate(e); });
        };
        const auto onsets = onsetsOf(events);
        int ons = 0, crowded = 0, squeezed = 0;
        for (std::size_t i = 0; i < onsets.size(); ++i) {
            const auto& onset = onsets[i].front();
            ons += int(onsets[i].size());
            const bool busyMoment =
                !afterLongStall(onset) && std::any_of(onsets[i].begin(), onsets[i].end(), writtenLate);
            if (!busyMoment) {
                crowded += int(onsets[i].size()) > chord[p];
                EXPECT_LE(int(onsets[i].size()), chord[p])
                    << "crowded at " << msBetween(events.front().frame, onset.frame) << " ms:\n"
                    << describe(events);
            }
            const bool lateAfterBusyMoment =
                i > 0 && writtenLate(onsets[i - 1].front()) && !afterLongStall(onsets[i - 1].front());
            if (i == 0 || stoodStillAfter(onsets[i - 1].front(), onset) > 5 || lateAfterBusyMoment
                || writtenLateBetween(onsets[i - 1].front().frame, onset.frame))
                continue;
            const double gapMs = msBetween(onsets[i - 1].front().frame, onset.frame);
            squeezed += gapMs < shortestGapMs - kLateMs;
            EXPECT_GE(gapMs, shortestGapMs - kLateMs)
                << "squeezed at " << msBetween(events.front().frame, onset.frame) << " ms:\n"
                << describe(events);
        }
        noteOns += ons;
        heard += " " + std::string(kPorts[p]) + " " + std::to_string(ons) + " on/" + std::to_string(offs) + " off, "
                 + std::to_string(left.size()) + " left sounding (" + std::to_string(unheard) + " more unheard), "
                 + std::to_string(crowded) + " crowded, "
                 + std::to_string(squeezed) + " squeezed;";
    }
    EXPECT_GT(noteOns, 0);
    std::printf("%s stall:%s\n", c.name.c_str(), heard.c_str());
}

INSTANTIATE_TEST_SUITE_P(Stalls, TimelineJackStallTest,
                         ::testing::Values(StallCase{"Strum300ms", Sound::strum, 300},
                                           StallCase{"Strum1500ms", Sound::strum, 1500},
                                           StallCase{"Song300ms", Sound::song, 300},
                                           StallCase{"Song1000ms", Sound::song, 1000}),
                         test::CaseName());

} // namespace
} // namespace quillaro
