// A small LV2 test instrument for the host's tests: each note-on in its MIDI
// input is handed to the worker, whose response sets the level it outputs
// (note / 127 × the "level" control). The last note is its own state. The
// musical context it receives (time:Position) shows on its control outputs.
// An atom:Int on its input becomes its note and is echoed on "notify".

#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/time/time.h>
#include <lv2/core/lv2.h>
#include <lv2/midi/midi.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#define SYNTH_URI "urn:quillaro:test:worker-synth"
// State key under which the last note is saved and restored.
#define NOTE_KEY SYNTH_URI "#note"

typedef struct {
    const LV2_Atom_Sequence* midi;
    float* out;
    const float* level;
    LV2_Worker_Schedule* schedule;
    float* context[4]; // tempo, beats per bar, speed, positions received
    LV2_Atom_Sequence* notify;
    LV2_Atom_Forge forge;
    LV2_URID midiEvent, intType, floatType, objectType, blankType, noteKey;
    LV2_URID position, beatsPerMinute, beatsPerBar, speed;
    int32_t note; // last note answered by the worker
    // Holds the latest tempo, beats per bar and speed from a time:Position (−1 for each one
    // absent), and in slot 3 a running count of the positions received; run copies all four to the
    // context outputs.
    float received[4];
} Synth;

// Needs both the URID map and the worker schedule feature, and returns NULL without either. calloc
// zeroes the struct, so note starts at 0 and the output stays silent until a note arrives.
static LV2_Handle instantiate(const LV2_Descriptor* d, double rate, const char* path,
                              const LV2_Feature* const* features)
{
    LV2_URID_Map* map = NULL;
    LV2_Worker_Schedule* schedule = NULL;
    for (int i = 0; features[i]; ++i) {
        if (!strcmp(features[i]->URI, LV2_URID__map)) map = (LV2_URID_Map*)features[i]->data;
        if (!strcmp(features[i]->URI, LV2_WORKER__schedule)) schedule = (LV2_Worker_Schedule*)features[i]->data;
    }
    if (!map || !schedule) return NULL;
    Synth* s = (Synth*)calloc(1, sizeof(Synth));
    s->schedule = schedule;
    s->midiEvent = map->map(map->handle, LV2_MIDI__MidiEvent);
    s->intType = map->map(map->handle, LV2_ATOM__Int);
    s->noteKey = map->map(map->handle, NOTE_KEY);
    s->floatType = map->map(map->handle, LV2_ATOM__Float);
    s->objectType = map->map(map->handle, LV2_ATOM__Object);
    s->blankType = map->map(map->handle, LV2_ATOM__Blank);
    s->position = map->map(map->handle, LV2_TIME__Position);
    s->beatsPerMinute = map->map(map->handle, LV2_TIME__beatsPerMinute);
    s->beatsPerBar = map->map(map->handle, LV2_TIME__beatsPerBar);
    s->speed = map->map(map->handle, LV2_TIME__speed);
    lv2_atom_forge_init(&s->forge, map);
    return s;
}

// Port layout: 0 is the MIDI/atom input, 1 the audio output, 2 the level control, 3 to 6 the
// context outputs in the order of received, and 7 the notify output.
static void connect_port(LV2_Handle h, uint32_t port, void* data)
{
    Synth* s = (Synth*)h;
    if (port == 0) s->midi = (const LV2_Atom_Sequence*)data;
    if (port == 1) s->out = (float*)data;
    if (port == 2) s->level = (const float*)data;
    if (port >= 3 && port <= 6) s->context[port - 3] = (float*)data;
    if (port == 7) s->notify = (LV2_Atom_Sequence*)data;
}

// Returns fallback for a missing value or for one that is not an atom:Float.
static float floatOf(const Synth* s, const LV2_Atom* atom, float fallback)
{
    return atom && atom->type == s->floatType ? ((const LV2_Atom_Float*)atom)->body : fallback;
}

static void run(LV2_Handle h, uint32_t frames)
{
    Synth* s = (Synth*)h;
    LV2_Atom_Forge_Frame sequence;
    // The forge writes into notify up to the size the host left in its atom header, and the
    // sequence it writes replaces that header, so the host must restore the capacity before every
    // run.
    lv2_atom_forge_set_buffer(&s->forge, (uint8_t*)s->notify, s->notify->atom.size);
    lv2_atom_forge_sequence_head(&s->forge, &sequence, 0);
    LV2_ATOM_SEQUENCE_FOREACH (s->midi, ev) {
        const uint8_t* msg = (const uint8_t*)(ev + 1);
        // Counts only three-byte note-ons with nonzero velocity, on any channel. The note is not
        // applied here but handed to the worker, so the output level changes only after
        // work_response runs.
        if (ev->body.type == s->midiEvent && ev->body.size == 3 && (msg[0] & 0xF0) == 0x90 && msg[2] > 0) {
            const int32_t note = msg[1];
            s->schedule->schedule_work(s->schedule->handle, sizeof note, &note);
        } else if (ev->body.type == s->objectType || ev->body.type == s->blankType) {
            const LV2_Atom_Object* object = (const LV2_Atom_Object*)&ev->body;
            // Objects other than time:Position are skipped and leave received as it was.
            if (object->body.otype != s->position) continue;
            const LV2_Atom *bpm = NULL, *bpb = NULL, *speed = NULL;
            lv2_atom_object_get(object, s->beatsPerMinute, &bpm, s->beatsPerBar, &bpb, s->speed, &speed, 0);
            s->received[0] = floatOf(s, bpm, -1.0f);
            s->received[1] = floatOf(s, bpb, -1.0f);
            s->received[2] = floatOf(s, speed, -1.0f);
            // Counts every Position object since instantiation.
            s->received[3] += 1.0f;
        } else if (ev->body.type == s->intType && ev->body.size == sizeof(int32_t)) {
            // An Int of exactly four bytes sets the note at once, without the worker, and is
            // echoed at frame 0 on notify.
            s->note = ((const LV2_Atom_Int*)&ev->body)->body;
            lv2_atom_forge_frame_time(&s->forge, 0);
            lv2_atom_forge_int(&s->forge, s->note);
        }
    }
    lv2_atom_forge_pop(&s->forge, &sequence);
    // Unconnected context ports are left alone.
    for (int i = 0; i < 4; ++i)
        if (s->context[i]) *s->context[i] = s->received[i];
    // E.g. note 64 with level 0.5 gives 64/127 × 0.5 ≈ 0.252, written to every frame as a
    // constant.
    const float v = (float)s->note / 127.0f * *s->level;
    for (uint32_t i = 0; i < frames; ++i) s->out[i] = v;
}

static LV2_Worker_Status work(LV2_Handle h, LV2_Worker_Respond_Function respond, LV2_Worker_Respond_Handle rh,
                              uint32_t size, const void* data)
{
    // Hands the four-byte note straight back as the response; any other size is an error and
    // nothing is answered.
    return size == sizeof(int32_t) ? respond(rh, size, data) : LV2_WORKER_ERR_UNKNOWN;
}

static LV2_Worker_Status work_response(LV2_Handle h, uint32_t size, const void* data)
{
    // Responses of another size are ignored but still reported as success.
    if (size == sizeof(int32_t)) memcpy(&((Synth*)h)->note, data, sizeof(int32_t));
    return LV2_WORKER_SUCCESS;
}

static LV2_State_Status save(LV2_Handle h, LV2_State_Store_Function store, LV2_State_Handle sh, uint32_t flags,
                             const LV2_Feature* const* features)
{
    Synth* s = (Synth*)h;
    // The note is stored as a plain, portable atom:Int under NOTE_KEY.
    return store(sh, s->noteKey, &s->note, sizeof s->note, s->intType, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
}

static LV2_State_Status restore(LV2_Handle h, LV2_State_Retrieve_Function retrieve, LV2_State_Handle sh,
                                uint32_t flags, const LV2_Feature* const* features)
{
    Synth* s = (Synth*)h;
    size_t size = 0;
    uint32_t type = 0, vflags = 0;
    const void* value = retrieve(sh, s->noteKey, &size, &type, &vflags);
    // A value of the wrong size or type leaves note unchanged, and restore reports success either
    // way.
    if (value && size == sizeof(int32_t) && type == s->intType) memcpy(&s->note, value, sizeof(int32_t));
    return LV2_STATE_SUCCESS;
}

static const void* extension_data(const char* uri)
{
    // The worker interface has no end_run callback.
    static const LV2_Worker_Interface worker = {work, work_response, NULL};
    static const LV2_State_Interface state = {save, restore};
    if (!strcmp(uri, LV2_WORKER__interface)) return &worker;
    if (!strcmp(uri, LV2_STATE__interface)) return &state;
    return NULL;
}

static void cleanup(LV2_Handle h) { free(h); }

// There is no activate or deactivate; extension_data provides the worker and state interfaces.
static const LV2_Descriptor descriptor = {SYNTH_URI, instantiate, connect_port, NULL, run, NULL, cleanup, extension_data};

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index) { return index == 0 ? &descriptor : NULL; }
