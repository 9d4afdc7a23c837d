/*
 * Checks MIDI bytes with an outside parser: the bytes and a Python script go into one process-wide
 * scratch folder, and the first python3 that can import mido runs the script. The JSON the script
 * prints becomes a ReadFile. The interpreter search runs once and its result is kept; when no
 * candidate imports mido it stays empty, and every read then returns nothing. Each read writes a
 * new numbered MIDI file and writes the script again.
 */
#include "support/MidoReader.h"

#include "core/TempFolder.h"
#include "core/TestProcess.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <sys/wait.h>

namespace quillaro::test {

namespace {

// Adds each message's delta time into an absolute tick. For each track it keeps the last name,
// tempo and time signature, every message type, and each note message as [tick, type, channel,
// note, velocity].
constexpr const char* readerScript = R"PY(
import json, sys
import mido
f = mido.MidiFile(sys.argv[1], charset='utf-8')
out = {'type': f.type, 'tpb': f.ticks_per_beat, 'tracks': []}
for track in f.tracks:
    t = {'name': '', 'types': [], 'notes': []}
    now = 0
    for m in track:
        now += m.time
        t['types'].append(m.type)
        if m.type == 'track_name':
            t['name'] = m.name
        elif m.type == 'set_tempo':
            t['tempo'] = m.tempo
        elif m.type == 'time_signature':
            t['timesig'] = '%d/%d %d %d' % (m.numerator, m.denominator,
                                            m.clocks_per_click, m.notated_32nd_notes_per_beat)
        elif m.type in ('note_on', 'note_off'):
            t['notes'].append([now, m.type, m.channel, m.note, m.velocity])
    out['tracks'].append(t)
print(json.dumps(out))
)PY";

// Made on first use and shared by every read for the life of the process.
TempFolder& scratch()
{
    static TempFolder folder;
    return folder;
}

const std::string& pythonWithMido()
{
    static const std::string python = [] {
        // The first candidate whose import check exits with status 0 is kept; the absolute path is
        // tried before a PATH lookup.
        for (const char* candidate : {"/usr/bin/python3", "python3"}) {
            int status = 0;
            runCapture(std::string(candidate) + " -c 'import mido' 2>/dev/null", status);
            if (status == 0)
                return std::string(candidate);
        }
        return std::string();
    }();
    return python;
}

} // namespace

bool midoAvailable() { return !pythonWithMido().empty(); }

std::optional<ReadFile> readWithMido(const std::vector<uint8_t>& bytes)
{
    if (!midoAvailable() || !scratch().valid())
        return std::nullopt;
    // Gives each read its own file, e.g. file1.mid, then file2.mid.
    static int counter = 0;
    const auto midiPath = scratch() / ("file" + std::to_string(++counter) + ".mid");
    const auto scriptPath = scratch() / "read_midi.py";
    {
        std::ofstream(scriptPath) << readerScript;
        std::ofstream midi(midiPath, std::ios::binary);
        midi.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    int status = 0;
    const std::string output =
        runCapture(pythonWithMido() + " " + shellQuoted(scriptPath) + " " + shellQuoted(midiPath) + " 2>&1", status);
    if (status != 0) {
        ADD_FAILURE() << "mido rejected the file: " << output;
        return std::nullopt;
    }
    // Throws when the output is not valid JSON.
    const auto json = nlohmann::json::parse(output);
    ReadFile file;
    file.type = json.at("type").get<int>();
    file.ticksPerBeat = json.at("tpb").get<int>();
    for (const auto& t : json.at("tracks")) {
        ReadTrack track;
        track.name = t.at("name").get<std::string>();
        if (t.contains("tempo"))
            track.tempo = t.at("tempo").get<uint32_t>();
        if (t.contains("timesig"))
            track.timeSignature = t.at("timesig").get<std::string>();
        track.types = t.at("types").get<std::vector<std::string>>();
        for (const auto& n : t.at("notes"))
            track.notes.push_back({n[0].get<uint64_t>(), n[1].get<std::string>(), n[2].get<int>(), n[3].get<int>(),
                                   n[4].get<int>()});
        file.tracks.push_back(std::move(track));
    }
    return file;
}

} // namespace quillaro::test
