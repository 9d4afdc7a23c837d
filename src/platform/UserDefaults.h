#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QSettings;
class QVariant;

namespace quillaro {

// Typed user defaults over QSettings. The standard store is
// ~/.config/Quillaro/Quillaro.conf. The stored text is outside input: a getter
// returns nothing for a missing key and for a value that does not read as the
// asked type (a double must be finite, an int integral and in range).
// Safe to use from several threads.
class UserDefaults {
public:
    // The standard store (organisation and application "Quillaro").
    UserDefaults();
    // A store of its own in an INI file, for tests.
    explicit UserDefaults(const QString& iniFilePath);
    ~UserDefaults();
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    // The process-wide standard store.
    static UserDefaults& standard();

    std::optional<bool> boolValue(std::string_view key) const;
    std::optional<double> doubleValue(std::string_view key) const;
    std::optional<int> intValue(std::string_view key) const;
    std::optional<std::string> stringValue(std::string_view key) const;
    std::optional<std::vector<std::uint8_t>> dataValue(std::string_view key) const;
    std::optional<std::vector<std::string>> stringListValue(std::string_view key) const;

    void setBool(std::string_view key, bool value);
    void setDouble(std::string_view key, double value);
    void setInt(std::string_view key, int value);
    void setString(std::string_view key, std::string_view value);
    void setData(std::string_view key, const std::vector<std::uint8_t>& value);
    void setData(std::string_view key, std::string_view bytes);
    void setStringList(std::string_view key, const std::vector<std::string>& value);

    bool contains(std::string_view key) const;
    void remove(std::string_view key);
    // Writes pending changes to the file (also done on destruction and by Qt
    // from time to time). False when a write of the file has failed.
    bool sync();
    QString fileName() const;

    // Told the file's path once, on the first failed write of the file that
    // a sync or a later change finds (Qt keeps that failure from then on), on
    // the thread that found it.
    void setWriteFailureHandler(std::function<void(const QString& fileName)> handler);

private:
    std::optional<QVariant> raw(std::string_view key) const;
    void put(std::string_view key, const QVariant& value);
    // Whether every write so far succeeded; tells the handler of the first failure.
    bool checkWrites(std::unique_lock<std::mutex>& lock);

    mutable std::mutex mutex_;
    std::unique_ptr<QSettings> settings_;
    std::function<void(const QString&)> writeFailed_;
    bool writeFailureTold_ = false;
};

} // namespace quillaro
