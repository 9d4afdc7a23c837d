#pragma once

// Menu pieces that several editors of the upper studio share: the measure
// widths, the step counts, a pattern's entry in a library menu and the
// section that applies the editor pattern to the timeline.

#include "ui/MenuItem.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quillaro {

// One entry per measure width 1…5: "1小節 (標準・4拍)", then "1/n小節
// (前半1/nのみ有効)". With a divisor given, the entry of that divisor clamped
// to 1…5 carries the check mark.
MenuItems lengthDivisorMenuItems(std::optional<std::int64_t> checkedDivisor,
                                 const std::function<void(std::int64_t)>& choose);

// The width menu of the rhythm-guitar and percussion editors: its section
// header and the widths with the current one checked.
MenuItems editorWidthMenu(std::int64_t divisor, const std::function<void(std::int64_t)>& choose);

// One entry n + "等分" per step count the editors offer, without marks.
MenuItems editorSubdivisionMenuItems(const std::function<void(std::int64_t)>& choose);

// A saved pattern in a library's load list: `shownName` (the name, perhaps
// with more after it) followed by " (既定)" when the name is the default. It
// carries "checkmark" when the name is the current one, else "star.fill" when
// it is the default. Names are compared exactly.
MenuItem patternLoadItem(const std::string& name, const QString& shownName, const std::string& currentName,
                         const std::string& defaultName, std::function<void()> load);

// The section that writes the editor pattern into the song: "⚡ 全小節に一括適用"
// and, only while the song has measures, the submenu "📍 指定した小節に適用..."
// with "小節 i+1（chord）に適用" per measure.
MenuItems applyToTimelineSection(const QString& header, const std::vector<std::string>& measureChordNames,
                                 std::function<void()> applyToAll,
                                 const std::function<void(std::int64_t)>& applyToMeasure);

} // namespace quillaro
