/*
 * Installs a TimelineModel pasteboard writer that puts UTF-8 text on the application clipboard,
 * doing nothing when no clipboard exists.
 */
#include "ui/SystemClipboard.h"

#include "model/TimelineModel.h"

#include <QClipboard>
#include <QGuiApplication>

namespace quillaro {

void installSystemClipboardWriter()
{
    TimelineModel::setPasteboardWriter([](const std::string& text) {
        if (QClipboard* clipboard = QGuiApplication::clipboard())
            clipboard->setText(QString::fromStdString(text));
    });
}

} // namespace quillaro
