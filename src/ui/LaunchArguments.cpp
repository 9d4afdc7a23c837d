/*
 * Scans the arguments after the program's name for the first one that is not an option. A file:
 * URL is turned into its local path, and the result is an absolute, cleaned path.
 */
#include "ui/LaunchArguments.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

namespace quillaro {

std::optional<QString> documentPathFromArguments(const QStringList& arguments)
{
    bool optionsEnded = false;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (!optionsEnded && argument == QStringLiteral("--")) {
            optionsEnded = true;
            continue;
        }
        // A lone "-" is skipped as an option too; after "--", an argument that starts with a dash
        // is taken as a path.
        if (!optionsEnded && argument.startsWith(u'-'))
            continue;
        if (argument.isEmpty())
            return std::nullopt;
        QString path = argument;
        if (argument.startsWith(QStringLiteral("file:"))) {
            const QUrl url(argument);
            // A URL that names another host stops the scan with nothing; later arguments are not
            // tried.
            if (!url.isLocalFile() || !(url.host().isEmpty() || url.host() == QStringLiteral("localhost")))
                return std::nullopt;
            path = url.toLocalFile();
        }
        return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    }
    return std::nullopt;
}

} // namespace quillaro
