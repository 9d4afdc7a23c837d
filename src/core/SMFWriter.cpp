/*
 * Builds a format-1 Standard MIDI File as bytes: a header chunk, a conductor track with time
 * signature, tempo and name, then one chunk per part track. createMIDIFile drives the sequence and
 * assembles each part body in reused buffers. Each body's events are stably sorted by tick with
 * note-offs before note-ons, then written as VLQ delta times with note messages and wrapped by
 * appendChunk with a big-endian length. Too many tracks, an oversized chunk or a tick past maxTick
 * throws std::length_error; overlong track names are cut instead.
 */
#include "core/SMFWriter.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace quillaro {

namespace {

// Zero delta followed by the end-of-track meta event that must close every chunk.
constexpr uint8_t endOfTrack[] = {0x00, 0xFF, 0x2F, 0x00};
constexpr uint8_t timeSignature4of4[] = {0x00, 0xFF, 0x58, 0x04, 0x04, 0x02, 0x18, 0x08};

template <std::size_t N>
void appendBytes(std::vector<uint8_t>& out, const uint8_t (&bytes)[N])
{
    out.insert(out.end(), bytes, bytes + N);
}

// UTF-8 continuation bytes have the form 10xxxxxx.
bool isUtf8Continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

} // namespace

std::vector<uint8_t> SMFWriter::encodeVLQ(uint32_t value)
{
    std::vector<uint8_t> out;
    appendVLQ(out, value);
    return out;
}

// Splits the value into 7-bit groups and writes them most significant first, with the high bit set
// on all but the last. For example, 200 becomes 0x81 0x48; five groups cover 32 bits.
void SMFWriter::appendVLQ(std::vector<uint8_t>& out, uint32_t value)
{
    uint8_t groups[5];
    int count = 0;
    do {
        groups[count++] = static_cast<uint8_t>(value & 0x7F);
        value >>= 7;
    } while (value != 0);
    while (count > 1)
        out.push_back(static_cast<uint8_t>(groups[--count] | 0x80));
    out.push_back(groups[0]);
}

void SMFWriter::writeUInt32BE(std::vector<uint8_t>& out, uint32_t value)
{
    out.push_back(static_cast<uint8_t>(value >> 24));
    out.push_back(static_cast<uint8_t>(value >> 16));
    out.push_back(static_cast<uint8_t>(value >> 8));
    out.push_back(static_cast<uint8_t>(value));
}

// NaN and tempos of 300 or more give 200000. Tempos below 20, negatives included, are treated as
// 20, giving 3000000. For example, 120 bpm gives 500000.
uint32_t SMFWriter::microsecondsPerQuarterNote(double bpm)
{
    if (std::isnan(bpm) || bpm >= 300.0)
        return 200000;
    return static_cast<uint32_t>(60000000.0 / std::max(bpm, 20.0));
}

std::string_view SMFWriter::truncatedTrackName(std::string_view name)
{
    if (name.size() <= maxTrackNameBytes)
        return name;
    std::size_t end = maxTrackNameBytes;
    // Back up to the start of the character that straddles the limit, if any.
    if (isUtf8Continuation(static_cast<unsigned char>(name[end]))) {
        while (end > 0 && isUtf8Continuation(static_cast<unsigned char>(name[end])))
            --end;
    }
    return name.substr(0, end);
}

void SMFWriter::appendTrackName(std::vector<uint8_t>& body, std::string_view name)
{
    // Zero delta, the track-name meta event, a single length byte, then the name's bytes.
    body.insert(body.end(), {0x00, 0xFF, 0x03, static_cast<uint8_t>(name.size())});
    body.insert(body.end(), name.begin(), name.end());
}

void SMFWriter::appendChunk(std::vector<uint8_t>& out, const std::vector<uint8_t>& body)
{
    // The chunk length field holds only 32 bits.
    if (body.size() > UINT32_MAX)
        throw std::length_error("MIDI track chunk too long");
    out.insert(out.end(), {'M', 'T', 'r', 'k'});
    writeUInt32BE(out, static_cast<uint32_t>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
}

// Time signature, then the tempo as three big-endian bytes of microseconds per quarter note, then
// the name and end of track.
std::vector<uint8_t> SMFWriter::conductorTrackBody(double bpm)
{
    std::vector<uint8_t> body;
    appendBytes(body, timeSignature4of4);
    const uint32_t micros = microsecondsPerQuarterNote(bpm);
    body.insert(body.end(), {0x00, 0xFF, 0x51, 0x03, static_cast<uint8_t>(micros >> 16),
                             static_cast<uint8_t>(micros >> 8), static_cast<uint8_t>(micros)});
    appendTrackName(body, conductorTrackName);
    appendBytes(body, endOfTrack);
    return body;
}

void SMFWriter::appendPartTrackBody(std::vector<uint8_t>& body, const SMFTrack& track,
                                    std::vector<SMFTrackEvent>& sorted)
{
    appendTrackName(body, truncatedTrackName(track.name));

    // The scratch vector is supplied by the caller and reused across tracks, so the caller's
    // events stay unsorted.
    sorted.assign(track.events.begin(), track.events.end());
    // By tick; at one tick note-offs first; otherwise the caller's order.
    std::stable_sort(sorted.begin(), sorted.end(), [](const SMFTrackEvent& a, const SMFTrackEvent& b) {
        if (a.tick != b.tick)
            return a.tick < b.tick;
        // Putting note-offs first means that when a pitch ends and restarts at the same tick, the
        // off does not cut the new note.
        return !a.isNoteOn && b.isNoteOn;
    });

    // Only the low four bits become the channel nibble of each status byte.
    const uint8_t channel = track.channel & 0x0F;
    body.reserve(body.size() + sorted.size() * 5 + sizeof endOfTrack);
    uint32_t previousTick = 0;
    // The events are sorted, so checking the last one covers them all.
    if (!sorted.empty() && sorted.back().tick > maxTick)
        throw std::length_error("MIDI event past the latest tick");
    for (const SMFTrackEvent& event : sorted) {
        // Sorting makes each delta non-negative; the first delta is measured from tick 0.
        appendVLQ(body, event.tick >= previousTick ? event.tick - previousTick : 0);
        previousTick = event.tick;
        if (event.isNoteOn)
            body.insert(body.end(), {static_cast<uint8_t>(0x90 | channel), static_cast<uint8_t>(event.note & 0x7F),
                                     static_cast<uint8_t>(event.velocity & 0x7F)});
        else
            body.insert(body.end(),
                        {static_cast<uint8_t>(0x80 | channel), static_cast<uint8_t>(event.note & 0x7F), 0x00});
    }
    appendBytes(body, endOfTrack);
}

std::vector<uint8_t> SMFWriter::createMIDIFile(double bpm, const std::vector<SMFTrack>& tracks)
{
    // Checked before any bytes are built; the count must fit the 16-bit field together with the
    // conductor track.
    if (tracks.size() > maxPartTracks)
        throw std::length_error("too many MIDI tracks");

    // The MThd tag, a header length of 6 and format 1.
    std::vector<uint8_t> out{'M', 'T', 'h', 'd', 0x00, 0x00, 0x00, 0x06, 0x00, 0x01};
    // The extra track is the conductor track written first.
    const auto trackCount = static_cast<uint16_t>(tracks.size() + 1);
    out.push_back(static_cast<uint8_t>(trackCount >> 8));
    out.push_back(static_cast<uint8_t>(trackCount));
    // The division as two big-endian bytes of ticks per quarter note.
    out.push_back(static_cast<uint8_t>(ticksPerQuarterNote >> 8));
    out.push_back(static_cast<uint8_t>(ticksPerQuarterNote & 0xFF));

    appendChunk(out, conductorTrackBody(bpm));

    // Both buffers are reused across tracks to keep their capacity.
    std::vector<uint8_t> body;
    std::vector<SMFTrackEvent> scratch;
    for (const SMFTrack& track : tracks) {
        body.clear();
        appendPartTrackBody(body, track, scratch);
        appendChunk(out, body);
    }
    return out;
}

} // namespace quillaro
