#pragma once

#include <QString>

namespace quillaro {

// Outcome of a file operation: success, or a description of the failure.
struct IoResult {
    QString error; // empty on success

    static IoResult success() { return {}; }
    static IoResult failure(QString description)
    {
        if (description.isEmpty())
            description = QStringLiteral("unknown error");
        return {std::move(description)};
    }
    bool ok() const { return error.isEmpty(); }
    explicit operator bool() const { return ok(); }
};

} // namespace quillaro
