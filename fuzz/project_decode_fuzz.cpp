// Feeds arbitrary bytes to the project document reader. The measures read on
// several threads must give exactly what one parse of the whole text gives:
// the same document, or no document where the serial path fails, and decode()
// must report the serial path's result and error.
// Seeds: fuzz/corpus/project_decode_fuzz.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "core/ProjectDocument.h"

namespace {

using quillaro::ProjectDocument;

// Equal but for the ids of tracks and rhythm notes: missing ones read as the
// defaults, whose ids are new on every read.
bool sameDocument(const std::optional<ProjectDocument>& a, const std::optional<ProjectDocument>& b)
{
    if (!a || !b)
        return a.has_value() == b.has_value();
    ProjectDocument x = *a;
    ProjectDocument y = *b;
    for (ProjectDocument* d : {&x, &y}) {
        for (quillaro::Track& track : d->tracks)
            track.id = quillaro::Uuid();
        for (std::size_t i = 0; i < d->blocks.size(); ++i)
            for (quillaro::RhythmGuitarNote& note : d->blocks.edit(i).rhythmGuitarNotes)
                note.id = quillaro::Uuid();
    }
    return x == y;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace quillaro;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const ProjectDocument::Time now{std::chrono::seconds(1'765'700'000)};
    const DecodedProjectDocument serial = ProjectDocument::decodeSerially(text, now);
    const std::optional<ProjectDocument> parallel = ProjectDocument::decodeInParallel(text, now);
    if (parallel && (!serial || !sameDocument(parallel, serial.document)))
        std::abort();
    const DecodedProjectDocument chosen = ProjectDocument::decode(text, now);
    if (!sameDocument(chosen.document, serial.document) || chosen.error != serial.error)
        std::abort();
    return 0;
}
