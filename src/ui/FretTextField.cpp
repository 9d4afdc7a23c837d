#include "ui/FretTextField.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QTimer>

#include "ui/Fonts.h"
#include "ui/Palette.h"

namespace quillaro {

QString halfWidthText(const QString& text)
{
    QString result = text;
    for (QChar& c : result) {
        const char16_t u = c.unicode();
        if (u >= 0xFF01 && u <= 0xFF5E)
            c = QChar(char16_t(u - 0xFF01 + 0x21));
        else if (u == 0x3000)
            c = QChar(u' ');
    }
    return result;
}

FretTextField::FretTextField(const QString& initialText, double fontSize, QWidget* parent)
    : QLineEdit(initialText, parent)
{
    setFrame(false);
    setAlignment(Qt::AlignCenter);
    setFont(systemFont(fontSize, FontWeight::black, FontDesign::monospaced));
    QPalette p = palette();
    p.setColor(QPalette::Base, colors::teal(0.24));
    p.setColor(QPalette::Text, colors::yellow());
    setPalette(p);
    setAutoFillBackground(false);
    setAttribute(Qt::WA_MacShowFocusRect, false);

    // No input method: keys arrive as plain characters.
    setAttribute(Qt::WA_InputMethodEnabled, false);
    setInputMethodHints(Qt::ImhFormattedNumbersOnly | Qt::ImhLatinOnly | Qt::ImhNoPredictiveText);
    connect(this, &QLineEdit::textEdited, this, &FretTextField::mapTypedText);

    // One event-loop pass later, when the field is in its window.
    QTimer::singleShot(0, this, &FretTextField::takeFocus);
}

void FretTextField::takeFocus()
{
    if (didFinish_ || !window())
        return;
    setFocus(Qt::OtherFocusReason);
    selectAll();
}

void FretTextField::mapTypedText(const QString& text)
{
    const QString mapped = halfWidthText(text);
    if (mapped == text)
        return;
    const int cursor = cursorPosition(); // the mapping keeps every length
    setText(mapped);
    setCursorPosition(cursor);
}

QVariant FretTextField::inputMethodQuery(Qt::InputMethodQuery query) const
{
    if (query == Qt::ImEnabled)
        return false;
    return QLineEdit::inputMethodQuery(query);
}

void FretTextField::finishEditing()
{
    finish(true);
}

void FretTextField::finish(bool commit)
{
    if (didFinish_)
        return;
    didFinish_ = true;
    const QString typed = text();
    // Copies: a callback may replace the handlers or delete the field.
    const CommitHandler onCommit = onCommit_;
    const CancelHandler onCancel = onCancel_;
    if (hasFocus())
        clearFocus();
    if (commit) {
        if (onCommit)
            onCommit(typed);
    } else if (onCancel) {
        onCancel();
    }
}

void FretTextField::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        event->accept();
        finish(true);
        return;
    case Qt::Key_Escape:
        event->accept();
        finish(false);
        return;
    default:
        QLineEdit::keyPressEvent(event);
    }
}

void FretTextField::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    // A menu opening over the window leaves the field editing; any other loss
    // of focus, another window becoming active included, ends it.
    if (event->reason() == Qt::PopupFocusReason)
        return;
    finish(true);
}

} // namespace quillaro
