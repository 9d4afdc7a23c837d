#pragma once

// The timeline model's pattern-file panels and pattern folders shown by the
// widget layer: file panels from the kit, folders in the file manager.

#include "model/TimelineModel.h"
#include "ui/FilePanel.h"

namespace quillaro {

// The kit's request for a pattern panel: the pattern extension first (added
// to typed names), JSON files allowed too.
FilePanelRequest patternFilePanelRequest(const TimelineModel::PatternFilePanel& panel);

// Makes every timeline model open these panels for pattern export and import
// and open the pattern folders in the file manager.
void installPatternFilePanels();

} // namespace quillaro
