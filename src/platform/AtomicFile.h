#pragma once

#include "platform/IoResult.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <span>
#include <string_view>

namespace quillaro {

// Writes whole files atomically: the bytes go to a new temporary file beside
// the target (created exclusively under a random name, so nothing planted
// there is written through), are flushed to disk, and the file is renamed over
// the target. On any failure the previous file is left as it was, the
// temporary file is removed and the failure is described.
class AtomicFile {
public:
    static IoResult write(const QString& path, const QByteArray& data);
    static IoResult write(const QString& path, std::string_view data);
    static IoResult write(const QString& path, std::span<const std::uint8_t> data);
};

} // namespace quillaro
