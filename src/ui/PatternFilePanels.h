#pragma once

// The timeline model's file panels (pattern files, MIDI files, folders) and
// folders and files shown by the widget layer: panels from the kit, folders
// and files in the file manager.

#include "model/TimelineModel.h"
#include "ui/FilePanel.h"

namespace quillaro {

// The kit's request for a model's panel: a folder chooser that can make
// folders, or a file panel for the extension (added to typed names), with
// JSON files allowed too where the panel accepts them.
FilePanelRequest patternFilePanelRequest(const TimelineModel::PatternFilePanel& panel);

// Makes every timeline model open these panels for pattern and MIDI files and
// show folders, and saved files selected, in the file manager.
void installPatternFilePanels();

} // namespace quillaro
