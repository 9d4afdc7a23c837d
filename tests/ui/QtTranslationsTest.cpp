#include "ui/QtTranslations.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QTranslator>
#include <memory>
#include <gtest/gtest.h>

namespace quillaro {
namespace {

// Qt's standard buttons and its own file panel speak Japanese beside ours.
TEST(QtTranslationsTest, QtDialogsSpeakJapanese)
{
    std::unique_ptr<QTranslator> translator(installQtJapaneseTranslations());
    ASSERT_NE(translator, nullptr);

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
    EXPECT_FALSE(labels.isEmpty());
    // The other tests of this process read Qt's own texts in English.
    QCoreApplication::removeTranslator(translator.get());
}

} // namespace
} // namespace quillaro
