/*
 * Checks the desktop integration files against the app. The desktop entry must launch the program
 * with a file argument for exactly one declared MIME type, whose only glob is the project
 * extension the project commands write. The icon lookup must search every folder for one extension
 * before trying the next.
 */
#include "model/ProjectManager.h"
#include "ui/AppIconResource.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <gtest/gtest.h>

#include <map>

namespace quillaro {
namespace {

// Paths point into the source tree's resources folder, spliced onto the QUILLARO_SOURCE_DIR string
// literal.
QString resource(const char* name)
{
    return QStringLiteral(QUILLARO_SOURCE_DIR "/resources/") + QLatin1String(name);
}

// The keys of the [Desktop Entry] group.
std::map<QString, QString> desktopEntry(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text));
    std::map<QString, QString> keys;
    bool inEntry = false;
    for (const QByteArray& raw : file.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        // A group header switches parsing on or off, so keys from any other group are skipped. The
        // value is everything after the first '=', so Exec=quillaro %f gives key Exec and value
        // quillaro %f.
        if (line.startsWith(u'['))
            inEntry = line == QStringLiteral("[Desktop Entry]");
        else if (inEntry && line.contains(u'=') && !line.startsWith(u'#'))
            keys[line.section(u'=', 0, 0)] = line.section(u'=', 1);
    }
    return keys;
}

struct MimeType {
    QString type;
    QStringList globs;
};

// Reads each mime-type element's type and attaches every later glob pattern to the most recent
// one; a glob before any mime-type is dropped.
std::vector<MimeType> mimeTypes(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&file);
    std::vector<MimeType> types;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == QStringLiteral("mime-type"))
            types.push_back({xml.attributes().value("type").toString(), {}});
        else if (xml.name() == QStringLiteral("glob") && !types.empty())
            types.back().globs << xml.attributes().value("pattern").toString();
    }
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    return types;
}

TEST(DesktopIntegrationTest, EntryOpensProjectFilesOfTheMimeType)
{
    const auto entry = desktopEntry(resource("quillaro.desktop"));
    EXPECT_EQ(entry.at("Type"), "Application");
    EXPECT_EQ(entry.at("Exec"), "quillaro %f");
    EXPECT_EQ(entry.at("Icon"), "quillaro");

    const std::vector<MimeType> types = mimeTypes(resource("quillaro-mime.xml"));
    ASSERT_EQ(types.size(), 1u);
    // The entry's MimeType list ends each type with a semicolon, so one type reads as that type
    // plus ;.
    EXPECT_EQ(entry.at("MimeType"), types[0].type + ";");
    EXPECT_EQ(types[0].globs, QStringList{"*.qlr"});
    // The file type is the one the project commands write.
    EXPECT_TRUE(ProjectManager::sanitizeProjectURL("/a/Song").endsWith(".qlr"));
}

TEST(DesktopIntegrationTest, IconResourceLookupOrder)
{
    QTemporaryDir beside, shared;
    const QStringList folders{beside.path(), shared.path()};
    // Both folders start empty, so no icon is found.
    EXPECT_EQ(findAppIconResource({"icns", "png"}, folders), std::nullopt);

    auto touch = [](const QString& path) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    };
    touch(shared.filePath("AppIcon.png"));
    EXPECT_EQ(findAppIconResource({"icns", "png"}, folders), shared.filePath("AppIcon.png"));
    touch(beside.filePath("AppIcon.png"));
    // A match in the first folder wins over the same file in the second.
    EXPECT_EQ(findAppIconResource({"icns", "png"}, folders), beside.filePath("AppIcon.png"));
    // Every folder is searched for the first extension before the second.
    touch(shared.filePath("AppIcon.icns"));
    EXPECT_EQ(findAppIconResource({"icns", "png"}, folders), shared.filePath("AppIcon.icns"));
    EXPECT_EQ(findAppIconResource({"png", "icns"}, folders), beside.filePath("AppIcon.png"));
    // A folder of that name is not an icon.
    QDir(beside.path()).mkdir("AppIcon.icns");
    EXPECT_EQ(findAppIconResource({"icns"}, {beside.path()}), std::nullopt);
}

} // namespace
} // namespace quillaro
