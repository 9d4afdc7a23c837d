#pragma once

// Types characters that have no key of their own (full-width digits), which
// QTest::keyClicks cannot send.

#include <QApplication>
#include <QKeyEvent>
#include <QString>
#include <QWidget>

namespace quillaro::test {

inline void typeCharacters(QWidget* target, const QString& text)
{
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(target, &release);
    }
}

} // namespace quillaro::test
