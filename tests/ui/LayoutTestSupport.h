#pragma once

// Checks of rows of controls in tests: each control whole and apart from the
// next, left to right, inside its panel; the texts a chip shows.

#include <QStringList>
#include <QWidget>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/Published.h"
#include "model/TimelineModel.h"
#include "ui/ChipButton.h"
#include "ui/ChipLabel.h"
#include "ui/FittedText.h"
#include "ui/editors/PatternEditorPanel.h"

#include <QCoreApplication>
#include <QLayout>

namespace quillaro::test {

// The widget's rectangle in `ancestor`'s coordinates.
inline QRect boxIn(const QWidget* widget, const QWidget* ancestor)
{
    return {widget->mapTo(ancestor, QPoint(0, 0)), widget->size()};
}

// `items` lie left to right without overlapping, inside `panel` less `inset`
// on each side; each but those in `squeezable` at its natural width.
inline void expectRowWholeAndApart(const QWidget& panel, const std::vector<QWidget*>& items, int inset,
                                   const std::string& what, const std::vector<QWidget*>& squeezable = {})
{
    int right = inset;
    for (const QWidget* item : items) {
        const QRect box = boxIn(item, &panel);
        const std::string name = what + ": " + item->metaObject()->className() + " " + item->objectName().toStdString();
        if (std::find(squeezable.begin(), squeezable.end(), item) == squeezable.end())
            EXPECT_EQ(item->width(), item->sizeHint().width()) << name << " keeps its natural width";
        EXPECT_GE(box.left(), right) << name << " apart from the item before";
        right = box.right() + 1;
    }
    EXPECT_LE(right, panel.width() - inset) << what << ": inside the panel";
}

// The texts of the chip as it is painted, each cut to its limit.
inline QStringList shownTexts(const Chip& chip)
{
    QStringList texts;
    for (const LabelPart& part : chip.label.parts)
        if (part.kind == LabelPart::Kind::text)
            texts << fitText(part.text, part.font, part.maxWidth, part.minimumScale, part.elide).text;
    return texts;
}

// A step-pattern editor's header at the editor's width, for each look of the
// audition button ("試聴", "試聴ON", "ミュート"): the buttons whole and apart,
// the title (`title`) cut first.
inline void expectEditorHeaderWhole(PatternEditorPanel& editor, Published<bool>& syncAudition, const QString& title)
{
    const struct {
        const char* look;
        bool sync;
        bool audition;
    } looks[] = {{"試聴", false, false}, {"試聴ON", true, true}, {"ミュート", true, false}};
    for (const auto& look : looks) {
        editor.timeline().isRealtimeMeasureSyncEnabled.set(look.sync);
        syncAudition.set(look.audition);
        QCoreApplication::processEvents();
        editor.layout()->activate();
        ASSERT_TRUE(editor.auditionButton()->text().contains(QString::fromUtf8(look.look)));
        std::vector<QWidget*> items{editor.titleLabel()};
        if (editor.selectionChip()->isVisibleTo(&editor))
            items.push_back(editor.selectionChip());
        items.insert(items.end(), {editor.auditionButton(), editor.metronomeButton()});
        expectRowWholeAndApart(editor, items, 9, look.look, {editor.titleLabel()});
        const QString shown = shownTexts(editor.titleLabel()->shownChip()).front();
        EXPECT_TRUE(shown == title || (shown.endsWith(QStringLiteral("…")) && title.startsWith(shown.chopped(1))))
            << look.look << ": the title is cut first: " << shown.toStdString();
    }
}

} // namespace quillaro::test
