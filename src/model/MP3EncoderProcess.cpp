#include "model/MP3EncoderProcess.h"

#include "core/AudioExportError.h"
#include "core/FileErrorText.h"
#include "platform/AtomicFile.h"

#include <QByteArray>
#include <QProcess>
#include <QStringList>

#include <cerrno>
#include <span>
#include <stdexcept>

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillaro {

namespace {

// Error output beyond this is dropped from the front: the end says what failed.
constexpr qsizetype kErrorOutputLimit = 16 * 1024;

void keepTail(QByteArray& buffer, const QByteArray& more)
{
    buffer += more;
    if (buffer.size() > kErrorOutputLimit) buffer.remove(0, buffer.size() - kErrorOutputLimit);
}

// The encoder's output: a file in memory that the encoder opens by its path
// under /proc. The encoders leave a failed last write or close unchecked and
// exit with success, so they never write onto a disk themselves: the MP3 is
// written to the target by AtomicFile, whose every write is checked. A
// seekable file, unlike a pipe, lets them complete the MP3's header at the end.
class MemoryFile {
public:
    MemoryFile() : fd_(::memfd_create("quillaro-mp3", MFD_CLOEXEC))
    {
        if (fd_ < 0) fail(FileAction::create, "MP3を保持するメモリ上のファイルを作成できません: ");
    }
    ~MemoryFile() { ::close(fd_); }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    std::string path() const { return "/proc/" + std::to_string(::getpid()) + "/fd/" + std::to_string(fd_); }

    // Writes the contents to `target` in one step; throws AudioExportError
    // when that fails (the target is then left as it was).
    void save(const QString& target) const
    {
        const std::size_t size = this->size();
        void* data = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd_, 0);
        if (data == MAP_FAILED) fail(FileAction::read, "変換したMP3を読み込めません: ");
        const IoResult written = AtomicFile::write(target, std::span(static_cast<const uint8_t*>(data), size));
        ::munmap(data, size);
        if (!written) throw AudioExportError(-1, written.description.toStdString(), written.error.toStdString());
    }

    std::size_t size() const
    {
        struct stat info {};
        return ::fstat(fd_, &info) == 0 ? std::size_t(info.st_size) : 0;
    }

private:
    // Throws the failure of errno, told in the log as `action` on the file.
    [[noreturn]] static void fail(FileAction action, const std::string& message)
    {
        const int code = errno;
        throw AudioExportError(-1, message + systemErrorText(code),
                               FileError{action, "the in-memory MP3 file", code}.logText());
    }

    int fd_;
};

AudioExportError encoderFailure(int status, std::string_view errorOutput)
{
    return AudioExportError(status, MP3Encoder::failureMessage(status, errorOutput),
                            MP3Encoder::failureLogText(status, errorOutput));
}

// One run of the encoder: its process, its error output and the file it writes.
class EncoderRun {
public:
    // `input` is the WAV file's path, or MP3Encoder::standardInput.
    EncoderRun(const MP3Encoder& encoder, const std::string& input, const std::string& mp3Path,
               const std::atomic<bool>* cancelled)
        : target_(QString::fromStdString(mp3Path)), cancelled_(cancelled)
    {
        QStringList arguments;
        for (const std::string& word : encoder.arguments(input, output_.path()))
            arguments << QString::fromStdString(word);
        process_.setProgram(QString::fromStdString(encoder.program));
        process_.setArguments(arguments);
        if (input != MP3Encoder::standardInput) process_.setStandardInputFile(QProcess::nullDevice());
        process_.setStandardOutputFile(QProcess::nullDevice());
        process_.start();
        // QProcess tells why only as text: the reason is looked up again.
        if (!process_.waitForStarted(-1)) {
            const int code = ::access(encoder.program.c_str(), X_OK) != 0 ? errno : 0;
            throw AudioExportError(FileError{FileAction::start, encoder.program, code});
        }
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
            throw encoderFailure(status, text);
        }
        if (process_.exitCode() != 0)
            throw encoderFailure(process_.exitCode(), text);
        // A clean exit that left no sound behind is no success either.
        if (output_.size() == 0)
            throw encoderFailure(0, text);
        output_.save(target_);
    }

private:
    // Input held for an encoder that lags behind before write() waits for it.
    static constexpr qint64 kMaxQueuedInput = 32 * 1024 * 1024;

    QString target_;
    MemoryFile output_;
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
