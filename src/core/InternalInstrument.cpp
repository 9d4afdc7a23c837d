/*
 * Answers every per-instrument question from fixed tables indexed by the enum value. info holds
 * the stored text, General MIDI program, short name and icon for all eight sounds. kitRow picks
 * one of four drum rows and sends every melodic sound to the pandeiro row. Percussion notes,
 * summaries and role descriptions read that row, and JSON goes through the stored texts.
 */
#include "core/InternalInstrument.h"

#include "core/StoredTextEnum.h"

namespace quillaro {

namespace {

struct InstrumentInfo {
    std::string_view text;
    std::uint8_t program;
    std::string_view shortName;
    std::string_view icon;
};

const InstrumentInfo& info(InternalInstrument instrument)
{
    // Rows follow the enum's order, which the cast on return relies on; every kit has program 0.
    static constexpr InstrumentInfo table[] = {
        {"ガットギター", 24, "ガットギター", "guitars"},
        {"ピアノ", 0, "ピアノ", "pianokeys"},
        {"エレピ", 4, "エレピ", "pianokeys.inverse"},
        {"ベース", 33, "ベース", "waveform"},
        {"パンデイロ", 0, "パンデイロ", "circle.grid.3x3.fill"},
        {"コンガ/シェイカー", 0, "コンガ", "circle.grid.3x3.fill"},
        {"カホン/ドラム", 0, "カホン", "circle.grid.3x3.fill"},
        {"ボンゴ/タンバリン", 0, "ボンゴ", "circle.grid.3x3.fill"},
    };
    return table[static_cast<int>(instrument)];
}

// Kit rows of the drum tables: pandeiro (also used by melodic sounds),
// conga/shaker, cajón/drums, bongo/tambourine.
int kitRow(InternalInstrument instrument)
{
    // Melodic sounds and pandeiro share row 0.
    switch (instrument) {
    case InternalInstrument::congaShaker:
        return 1;
    case InternalInstrument::cajonKit:
        return 2;
    case InternalInstrument::bongoTambourine:
        return 3;
    default:
        return 0;
    }
}

} // namespace

std::string_view storedText(InternalInstrument instrument)
{
    return info(instrument).text;
}

std::optional<InternalInstrument> internalInstrumentFromText(std::string_view text)
{
    return stored_text::lookup(kAllInternalInstruments, text);
}

std::uint8_t gmProgram(InternalInstrument instrument)
{
    return info(instrument).program;
}

std::uint8_t bankMSB(InternalInstrument instrument)
{
    return isPercussion(instrument) ? 120 : 121;
}

bool isPercussion(InternalInstrument instrument)
{
    // Relies on every kit following pandeiro in the enum, and every melodic sound preceding it.
    return static_cast<int>(instrument) >= static_cast<int>(InternalInstrument::pandeiro);
}

std::string_view shortPercussionName(InternalInstrument instrument)
{
    return info(instrument).shortName;
}

std::string_view iconName(InternalInstrument instrument)
{
    return info(instrument).icon;
}

std::string_view percussionSummary(InternalInstrument instrument)
{
    static constexpr std::string_view summaries[] = {
        "高音: ジングル(54) / 中音: スラップ(62) / 低音: オープン(64)",
        "高音: シェイカー(69) / 中音: コンガ高(63) / 低音: コンガ低(64)",
        "高音: ハイハット(42) / 中音: リム(37) / 低音: キック(35)",
        "高音: タンバリン(54) / 中音: ボンゴ高(60) / 低音: ボンゴ低(61)",
    };
    return summaries[kitRow(instrument)];
}

std::uint8_t percussionNote(InternalInstrument instrument, PercussionRole role)
{
    // One row per kit and one column per role value; for example, cajonKit with role 2 gives 35.
    static constexpr std::uint8_t notes[4][3] = {
        {54, 62, 64},
        {69, 63, 64},
        {42, 37, 35},
        {54, 60, 61},
    };
    return notes[kitRow(instrument)][static_cast<int>(role)];
}

std::uint8_t percussionVelocity(InternalInstrument, PercussionRole role)
{
    // The velocity depends on the role alone: 82, 102 or 108 for role values 0, 1 and 2.
    static constexpr std::uint8_t velocities[3] = {82, 102, 108};
    return velocities[static_cast<int>(role)];
}

std::string percussionRoleDescription(InternalInstrument instrument, PercussionRole role)
{
    // Melodic sounds use the short labels; pandeiro names both sounds of a row.
    static constexpr std::string_view melodic[3] = {"ジングル (MIDI ", "スラップ (MIDI ", "オープン (MIDI "};
    static constexpr std::string_view kits[4][3] = {
        {"ジングル / タンバリン (MIDI ", "スラップ / ミュートコンガ (MIDI ", "オープン / ローコンガ (MIDI "},
        {"シェイカー / カバサ (MIDI ", "コンガ高 (MIDI ", "コンガ低 (MIDI "},
        {"ハイハット (MIDI ", "リム / サイドスティック (MIDI ", "キック / バスドラム (MIDI "},
        {"タンバリン (MIDI ", "ボンゴ高 (MIDI ", "ボンゴ低 (MIDI "},
    };
    const int r = static_cast<int>(role);
    // A melodic sound gets the melodic label but the pandeiro row's note, because kitRow returns 0
    // for it; piano with role 0 gives "ジングル (MIDI 54)".
    std::string out(isPercussion(instrument) ? kits[kitRow(instrument)][r] : melodic[r]);
    out += std::to_string(percussionNote(instrument, role));
    out += ')';
    return out;
}

nlohmann::json toJson(InternalInstrument value)
{
    return stored_text::toJson(value);
}

InternalInstrument internalInstrumentFromJson(const nlohmann::json& value)
{
    // Looks the value up among all eight instruments by their stored texts.
    return stored_text::fromJson(kAllInternalInstruments, value, "internal instrument");
}

} // namespace quillaro
