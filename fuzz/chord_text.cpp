// Dropped chord texts and chord names from outside: the payload reader, the
// voicing-name text rules and chord-name parsing must accept any bytes.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/ChordPayload.h"
#include "core/ChordVoicingEngine.h"
#include "core/FretboardTheory.h"

using namespace quillaro;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto payload = ChordPayload::resolveDrop(text)) {
        // Whatever is accepted names and numbers without trouble.
        const std::string base = FretboardTheory::analyzeChordBase(payload->frets);
        ChordVoicingEngine::shared().numberedChordName(base, payload->frets);
        ChordVoicingEngine::shared().numberedChordName(payload->name, payload->frets);
    }
    const std::string stripped = ChordVoicingEngine::stripVoicingSuffix(text);
    ChordVoicingEngine::isUnnamedChordName(text);
    ChordVoicingEngine::isFretNotationName(text);
    ChordVoicingEngine::parseChordName(std::string(text));

    // The bytes as frets, any int value.
    std::vector<int> frets;
    for (std::size_t i = 0; i + 4 <= size && frets.size() < 8; i += 4)
        frets.push_back(static_cast<int>(data[i] | data[i + 1] << 8 | data[i + 2] << 16 | std::uint32_t(data[i + 3]) << 24));
    FretboardTheory::analyzeChordBase(frets);
    FretboardTheory::notesFor(frets);
    ChordVoicingEngine::fretNotation(frets);
    return 0;
}
