#pragma once

// The timeline model's file panels (pattern files, MIDI files, folders) and
// folders shown by the widget layer: panels from the kit, folders in the file
// manager.

#include "model/TimelineModel.h"
#include "ui/FilePanel.h"

namespace quillaro {

// The kit's request for a model's panel: a folder chooser that can make
// folders, or a file panel for the extension (added to typed names), with
// JSON files allowed too where the panel accepts them.
FilePanelRequest patternFilePanelRequest(const TimelineModel::PatternFilePanel& panel);

// Makes every timeline model open these panels for pattern and MIDI files and
// open folders in the file manager.
void installPatternFilePanels();

} // namespace quillaro
