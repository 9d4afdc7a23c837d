#pragma once

// The label of a measure cell's selection chip: the count followed by
// "選択✕", black on yellow in a rounded rectangle. A click on the chip
// empties the cell's selection.

#include "ui/ChipButton.h"

namespace quillaro {

Chip selectionCountChip(int count, double fontSize, double horizontalInset, double cornerRadius);

} // namespace quillaro
