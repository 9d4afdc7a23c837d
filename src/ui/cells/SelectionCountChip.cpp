/*
 * Builds a measure cell's selection chip by passing the count followed by its label, a
 * black-weight system font and black-on-yellow colours to badgeChip.
 */
#include "ui/cells/SelectionCountChip.h"

#include "ui/Fonts.h"
#include "ui/Palette.h"

namespace quillaro {

Chip selectionCountChip(int count, double fontSize, double horizontalInset, double cornerRadius)
{
    return badgeChip(QStringLiteral("%1選択✕").arg(count), systemFont(fontSize, FontWeight::black), colors::black(),
                     colors::yellow(), cornerRadius, horizontalInset, 1);
}

} // namespace quillaro
