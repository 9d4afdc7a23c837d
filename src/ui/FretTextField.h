#pragma once

// A small number-entry field shown in place of a number while the user types
// a new one (a chord's base fret, the tempo). The input method is switched
// off on it and full-width characters are turned into their ASCII forms as
// they arrive, so digits arrive as plain ASCII even while a Japanese input
// method is active elsewhere.
//
// Right after it is shown it takes the keyboard focus and selects its text.
// It finishes once: Return (or Enter) commits the text, Escape cancels, and
// losing the focus any other way (a click elsewhere, another window becoming
// active) commits the text; a menu opening over it does not end it. After the
// first of these
// it reports nothing more. The host decides what the text means and removes
// the field afterwards, with deleteLater() when it does so from a callback.

#include <QLineEdit>
#include <functional>

namespace quillaro {

// Full-width ASCII forms (U+FF01…U+FF5E) and the ideographic space as their
// half-width ASCII characters; every other character unchanged.
QString halfWidthText(const QString& text);

class FretTextField : public QLineEdit {
    Q_OBJECT
public:
    using CommitHandler = std::function<void(const QString& text)>;
    using CancelHandler = std::function<void()>;

    // The text and the font size (layout points) apply at creation only.
    FretTextField(const QString& initialText, double fontSize, QWidget* parent = nullptr);

    // Replace the callbacks; the current ones are those called.
    void setOnCommit(CommitHandler handler) { onCommit_ = std::move(handler); }
    void setOnCancel(CancelHandler handler) { onCancel_ = std::move(handler); }

    // True once the field has committed or cancelled.
    bool isFinished() const { return didFinish_; }

    // Ends editing as a loss of focus does: commits the text unless the field
    // has already finished. Hosts call it before acting on something else.
    void finishEditing();

    // Reports the input method as off, so no platform input context composes here.
    using QLineEdit::inputMethodQuery;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void takeFocus();
    void mapTypedText(const QString& text);
    void finish(bool commit);

    CommitHandler onCommit_;
    CancelHandler onCancel_;
    bool didFinish_ = false;
};

} // namespace quillaro
