#include "ui/QtTranslations.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

namespace quillaro {
namespace {

// Qt's standard buttons and its own file panel speak Japanese beside ours.
TEST(QtTranslationsTest, QtDialogsSpeakJapanese)
{
    ASSERT_TRUE(installQtJapaneseTranslations());
    EXPECT_TRUE(installQtJapaneseTranslations()); // a second call installs nothing new

    QDialogButtonBox buttons(QDialogButtonBox::Cancel | QDialogButtonBox::Save);
    EXPECT_EQ(buttons.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("キャンセル"));
    EXPECT_NE(buttons.button(QDialogButtonBox::Save)->text(), QStringLiteral("Save"));

    QFileDialog panel;
    panel.setOption(QFileDialog::DontUseNativeDialog);
    QStringList labels;
    for (const QLabel* label : panel.findChildren<QLabel*>())
        labels << label->text();
    EXPECT_FALSE(labels.contains(QStringLiteral("Look in:"))) << labels.join(u'|').toStdString();
    EXPECT_FALSE(labels.contains(QStringLiteral("File &name:"))) << labels.join(u'|').toStdString();
}

} // namespace
} // namespace quillaro
