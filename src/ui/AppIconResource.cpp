/*
 * Finds the application icon file by trying each extension across the program's folder and its
 * share folder, returning the first regular file.
 */
#include "ui/AppIconResource.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace quillaro {

QStringList appIconFolders()
{
    const QString programFolder = QCoreApplication::applicationDirPath();
    return {programFolder, QDir::cleanPath(QDir(programFolder).filePath(QStringLiteral("../share/quillaro")))};
}

std::optional<QString> findAppIconResource(std::initializer_list<const char*> extensions, const QStringList& folders)
{
    // Extensions outrank folders: with png listed first, a PNG in the share folder beats an SVG
    // beside the program.
    for (const char* extension : extensions) {
        for (const QString& folder : folders) {
            const QString path = QDir(folder).filePath(QStringLiteral("AppIcon.") + QLatin1String(extension));
            if (QFileInfo(path).isFile())
                return path;
        }
    }
    return std::nullopt;
}

} // namespace quillaro
