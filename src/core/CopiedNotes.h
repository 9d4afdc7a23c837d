#pragma once

// Copied notes of one upper-studio part, held in memory for paste. A paste
// lines the anchor (step and pitch or role of the first copied note) up with
// its target.

#include <cstdint>
#include <string>
#include <vector>

#include "core/Guitar2Note.h"
#include "core/PercussionNote.h"
#include "core/PercussionRole.h"
#include "core/RhythmGuitarNote.h"

namespace quillaro {

// What the three note clipboards share.
template <class Note>
struct CopiedStepNotes {
    std::int64_t sourceMeasureNumber = 0; // 1-based; 0 when copied from the editor with no measure loaded
    std::int64_t sourceSubdivisions = 8;  // 2…32
    std::vector<Note> notes;
    std::int64_t anchorStepIndex = 0;

    // Source subdivisions are kept within 2…32.
    CopiedStepNotes(std::int64_t sourceMeasureNumber, std::int64_t sourceSubdivisions, std::vector<Note> notes,
                    std::int64_t anchorStepIndex);

    // For one note its description and length ("E4 (長さ2)", "和音高 (長さ1)",
    // "低音 (長さ1)"), else the count ("3ノート").
    std::string summaryLabel() const;
};

extern template struct CopiedStepNotes<Guitar2Note>;
extern template struct CopiedStepNotes<RhythmGuitarNote>;
extern template struct CopiedStepNotes<PercussionNote>;

struct CopiedGuitar2Notes : CopiedStepNotes<Guitar2Note> {
    std::uint8_t anchorPitch = 0;

    CopiedGuitar2Notes(std::int64_t sourceMeasureNumber, std::int64_t sourceSubdivisions, std::vector<Guitar2Note> notes,
                       std::int64_t anchorStepIndex, std::uint8_t anchorPitch)
        : CopiedStepNotes(sourceMeasureNumber, sourceSubdivisions, std::move(notes), anchorStepIndex),
          anchorPitch(anchorPitch)
    {
    }
};

struct CopiedRhythmGuitarNotes : CopiedStepNotes<RhythmGuitarNote> {
    RhythmGuitarRole anchorRole = RhythmGuitarRole::bassLow;

    CopiedRhythmGuitarNotes(std::int64_t sourceMeasureNumber, std::int64_t sourceSubdivisions,
                            std::vector<RhythmGuitarNote> notes, std::int64_t anchorStepIndex,
                            RhythmGuitarRole anchorRole)
        : CopiedStepNotes(sourceMeasureNumber, sourceSubdivisions, std::move(notes), anchorStepIndex),
          anchorRole(anchorRole)
    {
    }
};

struct CopiedPercussionNotes : CopiedStepNotes<PercussionNote> {
    PercussionRole anchorRole = PercussionRole::high;

    CopiedPercussionNotes(std::int64_t sourceMeasureNumber, std::int64_t sourceSubdivisions,
                          std::vector<PercussionNote> notes, std::int64_t anchorStepIndex, PercussionRole anchorRole)
        : CopiedStepNotes(sourceMeasureNumber, sourceSubdivisions, std::move(notes), anchorStepIndex),
          anchorRole(anchorRole)
    {
    }
};

} // namespace quillaro
