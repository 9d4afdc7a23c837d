#include "model/MP3EncoderProcess.h"

#include "core/AudioExportError.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>
#include <QTemporaryFile>

#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace quillaro {

namespace {

// Error output beyond this is dropped from the front: the end says what failed.
constexpr qsizetype kErrorOutputLimit = 16 * 1024;

void keepTail(QByteArray& buffer, const QByteArray& more)
{
    buffer += more;
    if (buffer.size() > kErrorOutputLimit) buffer.remove(0, buffer.size() - kErrorOutputLimit);
}

// The encoder's output file: created empty and exclusively beside the target,
// removed again unless released.
class PartialFile {
public:
    explicit PartialFile(const QString& target)
    {
        const QFileInfo info(target);
        QTemporaryFile file(info.absoluteDir().filePath(QStringLiteral(".") + info.completeBaseName()
                                                        + QStringLiteral(".XXXXXX.mp3")));
        file.setAutoRemove(false);
        if (!file.open())
            throw std::runtime_error("cannot create a file in " + info.absolutePath().toStdString() + ": "
                                     + file.errorString().toStdString());
        path_ = file.fileName();
    }
    ~PartialFile()
    {
        if (!path_.isEmpty()) QFile::remove(path_);
    }
    PartialFile(const PartialFile&) = delete;
    PartialFile& operator=(const PartialFile&) = delete;

    const QString& path() const { return path_; }

    // Puts the file in place of `target` in one step.
    void moveOver(const QString& target)
    {
        // The new file gets the permissions of the one it replaces, else the
        // usual ones for a document.
        const QFileInfo old(target);
        const auto permissions = old.exists() ? old.permissions()
                                              : QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup
                                                    | QFile::ReadOther;
        QFile::setPermissions(path_, permissions);
        std::error_code error;
        std::filesystem::rename(path_.toStdString(), target.toStdString(), error);
        if (error) throw std::runtime_error("cannot save " + target.toStdString() + ": " + error.message());
        path_.clear();
    }

private:
    QString path_;
};

} // namespace

void encodeWavToMP3_256(const MP3Encoder& encoder, const std::string& wavPath, const std::string& mp3Path,
                        const std::atomic<bool>* cancelled)
{
    const QString target = QString::fromStdString(mp3Path);
    PartialFile output(target);

    QStringList arguments;
    for (const std::string& word : encoder.arguments(wavPath, output.path().toStdString()))
        arguments << QString::fromStdString(word);

    QProcess process;
    process.setProgram(QString::fromStdString(encoder.program));
    process.setArguments(arguments);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start();
    if (!process.waitForStarted(-1))
        throw std::runtime_error(encoder.program + ": " + process.errorString().toStdString());

    QByteArray errorOutput;
    while (!process.waitForFinished(50)) {
        keepTail(errorOutput, process.readAllStandardError());
        if (cancelled && cancelled->load()) {
            process.kill();
            process.waitForFinished(-1);
            throw AudioExportCancelled();
        }
        if (process.state() == QProcess::NotRunning) break;
    }
    keepTail(errorOutput, process.readAllStandardError());

    const std::string_view text(errorOutput.constData(), size_t(errorOutput.size()));
    if (process.exitStatus() != QProcess::NormalExit) {
        const int status = process.exitCode() != 0 ? process.exitCode() : -1;
        throw AudioExportError(status, MP3Encoder::failureMessage(status, text));
    }
    if (process.exitCode() != 0)
        throw AudioExportError(process.exitCode(), MP3Encoder::failureMessage(process.exitCode(), text));
    // A clean exit that left no sound behind is no success either.
    if (QFileInfo(output.path()).size() == 0)
        throw AudioExportError(0, MP3Encoder::failureMessage(0, text));
    output.moveOver(target);
}

} // namespace quillaro
