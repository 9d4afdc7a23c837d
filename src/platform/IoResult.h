#pragma once

#include "core/FileErrorText.h"

#include <QString>

namespace quillaro {

// Outcome of a file operation: success, or the failure told twice, for the
// log and for the window.
struct IoResult {
    QString error;       // in English, for the log; empty on success
    QString description; // in Japanese, for the status line or an alert

    static IoResult success() { return {}; }
    static IoResult failure(const FileError& failure)
    {
        return {QString::fromStdString(failure.logText()), QString::fromStdString(failure.userText())};
    }
    static IoResult failure(const QString& logText, const QString& description)
    {
        return {logText.isEmpty() ? QStringLiteral("unknown error") : logText, description};
    }
    bool ok() const { return error.isEmpty(); }
    explicit operator bool() const { return ok(); }
};

} // namespace quillaro
