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

// One run of the encoder: its process, its error output and the file it writes.
class EncoderRun {
public:
    // `input` is the WAV file's path, or MP3Encoder::standardInput.
    EncoderRun(const MP3Encoder& encoder, const std::string& input, const std::string& mp3Path,
               const std::atomic<bool>* cancelled)
        : target_(QString::fromStdString(mp3Path)), output_(target_), cancelled_(cancelled)
    {
        QStringList arguments;
        for (const std::string& word : encoder.arguments(input, output_.path().toStdString()))
            arguments << QString::fromStdString(word);
        process_.setProgram(QString::fromStdString(encoder.program));
        process_.setArguments(arguments);
        if (input != MP3Encoder::standardInput) process_.setStandardInputFile(QProcess::nullDevice());
        process_.setStandardOutputFile(QProcess::nullDevice());
        process_.start();
        if (!process_.waitForStarted(-1))
            throw std::runtime_error(encoder.program + ": " + process_.errorString().toStdString());
    }

    ~EncoderRun()
    {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(-1);
        }
    }

    void throwIfCancelled()
    {
        if (cancelled_ && cancelled_->load()) {
            process_.kill();
            process_.waitForFinished(-1);
            throw AudioExportCancelled();
        }
    }

    void write(const uint8_t* data, std::size_t bytes)
    {
        throwIfCancelled();
        if (process_.state() != QProcess::Running) return; // finish() reports why
        process_.write(reinterpret_cast<const char*>(data), qint64(bytes));
        // Hand over what the pipe takes now; wait only when far behind.
        do {
            process_.waitForBytesWritten(process_.bytesToWrite() > kMaxQueuedInput ? 50 : 0);
            keepTail(errorOutput_, process_.readAllStandardError());
            throwIfCancelled();
        } while (process_.bytesToWrite() > kMaxQueuedInput && process_.state() == QProcess::Running);
    }

    void closeInput()
    {
        while (process_.bytesToWrite() > 0 && process_.state() == QProcess::Running) {
            process_.waitForBytesWritten(50);
            keepTail(errorOutput_, process_.readAllStandardError());
            throwIfCancelled();
        }
        process_.closeWriteChannel();
    }

    // Waits for the end and puts the file in place.
    void finish()
    {
        while (!process_.waitForFinished(50)) {
            keepTail(errorOutput_, process_.readAllStandardError());
            throwIfCancelled();
            if (process_.state() == QProcess::NotRunning) break;
        }
        keepTail(errorOutput_, process_.readAllStandardError());

        const std::string_view text(errorOutput_.constData(), size_t(errorOutput_.size()));
        if (process_.exitStatus() != QProcess::NormalExit) {
            const int status = process_.exitCode() != 0 ? process_.exitCode() : -1;
            throw AudioExportError(status, MP3Encoder::failureMessage(status, text));
        }
        if (process_.exitCode() != 0)
            throw AudioExportError(process_.exitCode(), MP3Encoder::failureMessage(process_.exitCode(), text));
        // A clean exit that left no sound behind is no success either.
        if (QFileInfo(output_.path()).size() == 0)
            throw AudioExportError(0, MP3Encoder::failureMessage(0, text));
        output_.moveOver(target_);
    }

private:
    // Input held for an encoder that lags behind before write() waits for it.
    static constexpr qint64 kMaxQueuedInput = 32 * 1024 * 1024;

    QString target_;
    PartialFile output_;
    const std::atomic<bool>* cancelled_;
    QProcess process_;
    QByteArray errorOutput_;
};

} // namespace

void encodeWavToMP3_256(const MP3Encoder& encoder, const std::string& wavPath, const std::string& mp3Path,
                        const std::atomic<bool>* cancelled)
{
    EncoderRun(encoder, wavPath, mp3Path, cancelled).finish();
}

class MP3EncoderStream::Run : public EncoderRun {
    using EncoderRun::EncoderRun;
};

MP3EncoderStream::MP3EncoderStream(const MP3Encoder& encoder, const std::string& mp3Path,
                                   const std::atomic<bool>* cancelled)
    : run_(std::make_unique<Run>(encoder, std::string(MP3Encoder::standardInput), mp3Path, cancelled))
{
}

MP3EncoderStream::~MP3EncoderStream() = default;

void MP3EncoderStream::write(const uint8_t* data, std::size_t bytes) { run_->write(data, bytes); }

void MP3EncoderStream::finish()
{
    run_->closeInput();
    run_->finish();
}

} // namespace quillaro
