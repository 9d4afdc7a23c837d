#pragma once

// One line of text fitted into a width: first shrunk down to a minimum scale
// of its font size, then cut with an ellipsis.

#include <QFont>
#include <QString>
#include <Qt>

namespace quillaro {

struct FittedText {
    QString text;
    QFont font;
    double width = 0;
};

// Width of one line of text in layout points.
double textWidth(const QString& text, const QFont& font);

// `maxWidth` ≤ 0 or not finite means unlimited. `minimumScale` is clamped to
// (0, 1]; 1 never shrinks. `elide` says where the ellipsis goes
// (Qt::ElideRight: "cut at the end", Qt::ElideMiddle: "truncated in the
// middle"; Qt::ElideNone: clipped, not cut).
FittedText fitText(const QString& text, const QFont& font, double maxWidth, double minimumScale = 1,
                   Qt::TextElideMode elide = Qt::ElideRight);

} // namespace quillaro
