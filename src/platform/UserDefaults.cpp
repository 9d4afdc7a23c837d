/*
 * Puts one QSettings behind a mutex and turns its stored QVariants into optional typed values.
 * Getters go through raw, which gives nothing for an absent key, and accept only the variant types
 * that read cleanly as the type asked for, trimming text forms first. Setters go through put,
 * which stores and then checks the settings' status, so that a failed write reaches the handler at
 * most once and outside the lock.
 */
#include "platform/UserDefaults.h"

#include <QByteArray>
#include <QSettings>
#include <QStringList>
#include <QVariant>

#include <cmath>
#include <limits>

namespace quillaro {

namespace {

QString keyText(std::string_view key)
{
    // The length is passed, so the view need not end in a nul.
    return QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size()));
}

bool isNumber(const QVariant& v)
{
    // Bool and QString are left out: each getter decides how to treat them.
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

std::optional<double> readDouble(const QVariant& v)
{
    bool ok = false;
    double d = 0;
    // Bool reads as 0 or 1 and text such as " 2.5 " as 2.5; text that fails to parse, or any
    // infinite or NaN result, reads as nothing.
    if (isNumber(v) || v.typeId() == QMetaType::Bool)
        d = v.toDouble(&ok);
    else if (v.typeId() == QMetaType::QString)
        d = v.toString().trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(d))
        return std::nullopt;
    return d;
}

} // namespace

UserDefaults::UserDefaults()
    : settings_(std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Quillaro"),
                                            QStringLiteral("Quillaro")))
{
}

UserDefaults::UserDefaults(const QString& iniFilePath)
    : settings_(std::make_unique<QSettings>(iniFilePath, QSettings::IniFormat))
{
}

UserDefaults::~UserDefaults() = default;

UserDefaults& UserDefaults::standard()
{
    // Made on first use; C++ makes this initialisation thread-safe.
    static UserDefaults defaults;
    return defaults;
}

std::optional<QVariant> UserDefaults::raw(std::string_view key) const
{
    std::lock_guard lock(mutex_);
    QVariant v = settings_->value(keyText(key));
    // An invalid QVariant means the key is absent.
    if (!v.isValid())
        return std::nullopt;
    return v;
}

void UserDefaults::put(std::string_view key, const QVariant& value)
{
    std::unique_lock lock(mutex_);
    settings_->setValue(keyText(key), value);
    checkWrites(lock);
}

bool UserDefaults::checkWrites(std::unique_lock<std::mutex>& lock)
{
    // Only AccessError counts as a failed write. The handler is copied and the lock released
    // before the call, so the handler may use this object again.
    if (settings_->status() != QSettings::AccessError)
        return true;
    // Already told, or no handler: report the failure without a call.
    if (writeFailureTold_ || !writeFailed_)
        return false;
    writeFailureTold_ = true;
    const auto handler = writeFailed_;
    const QString file = settings_->fileName();
    lock.unlock();
    handler(file);
    return false;
}

void UserDefaults::setWriteFailureHandler(std::function<void(const QString& fileName)> handler)
{
    std::lock_guard lock(mutex_);
    writeFailed_ = std::move(handler);
}

std::optional<bool> UserDefaults::boolValue(std::string_view key) const
{
    auto v = raw(key);
    if (!v)
        return std::nullopt;
    if (v->typeId() == QMetaType::Bool)
        return v->toBool();
    if (v->typeId() == QMetaType::QString) {
        // Text is compared case-insensitively after trimming: " True " gives true, "0" false,
        // "yes" nothing.
        const QString s = v->toString().trimmed().toLower();
        if (s == u"true" || s == u"1")
            return true;
        if (s == u"false" || s == u"0")
            return false;
        return std::nullopt;
    }
    if (isNumber(*v)) {
        auto d = readDouble(*v);
        // Any nonzero number is true, so 0.5 reads as true.
        if (d)
            return *d != 0;
    }
    return std::nullopt;
}

std::optional<double> UserDefaults::doubleValue(std::string_view key) const
{
    auto v = raw(key);
    // A switch is not a number here, though readDouble would read it as 0 or 1.
    if (!v || v->typeId() == QMetaType::Bool)
        return std::nullopt;
    return readDouble(*v);
}

std::optional<int> UserDefaults::intValue(std::string_view key) const
{
    auto v = raw(key);
    if (!v || v->typeId() == QMetaType::Bool)
        return std::nullopt;
    // Text goes through toLongLong first so that large integers are read exactly: "42" gives 42
    // and "9999999999" nothing; "3.0" fails there and falls through to readDouble, giving 3, while
    // "3.5" gives nothing.
    if (v->typeId() == QMetaType::QString) {
        bool ok = false;
        const qlonglong n = v->toString().trimmed().toLongLong(&ok);
        if (ok) {
            if (n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max())
                return std::nullopt;
            return static_cast<int>(n);
        }
    }
    auto d = readDouble(*v);
    if (!d || std::trunc(*d) != *d || *d < std::numeric_limits<int>::min() || *d > std::numeric_limits<int>::max())
        return std::nullopt;
    return static_cast<int>(*d);
}

std::optional<std::string> UserDefaults::stringValue(std::string_view key) const
{
    auto v = raw(key);
    if (!v)
        return std::nullopt;
    // Numbers and switches read as their text, as they would from the file.
    if (v->typeId() == QMetaType::QString || v->typeId() == QMetaType::Bool || isNumber(*v))
        return v->toString().toStdString();
    // Byte arrays and lists read as nothing.
    return std::nullopt;
}

std::optional<std::vector<std::uint8_t>> UserDefaults::dataValue(std::string_view key) const
{
    auto v = raw(key);
    // Only a stored byte array qualifies; text is not converted.
    if (!v || v->typeId() != QMetaType::QByteArray)
        return std::nullopt;
    const QByteArray bytes = v->toByteArray();
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

std::optional<std::vector<std::string>> UserDefaults::stringListValue(std::string_view key) const
{
    auto v = raw(key);
    if (!v)
        return std::nullopt;
    QStringList list;
    if (v->typeId() == QMetaType::QStringList)
        list = v->toStringList();
    else if (v->typeId() == QMetaType::QString)
        list = QStringList{v->toString()}; // the INI form of a one-entry list
    else if (v->typeId() == QMetaType::QVariantList) {
        for (const QVariant& item : v->toList()) {
            // One item that is not text makes the whole list read as nothing; an empty stored list
            // gives an empty vector.
            if (item.typeId() != QMetaType::QString)
                return std::nullopt;
            list.push_back(item.toString());
        }
    } else
        return std::nullopt;
    std::vector<std::string> out;
    out.reserve(static_cast<std::size_t>(list.size()));
    for (const QString& s : list)
        out.push_back(s.toStdString());
    return out;
}

void UserDefaults::setBool(std::string_view key, bool value)
{
    put(key, QVariant(value));
}

void UserDefaults::setDouble(std::string_view key, double value)
{
    put(key, QVariant(value));
}

void UserDefaults::setInt(std::string_view key, int value)
{
    put(key, QVariant(value));
}

void UserDefaults::setString(std::string_view key, std::string_view value)
{
    put(key, QVariant(QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size()))));
}

void UserDefaults::setData(std::string_view key, const std::vector<std::uint8_t>& value)
{
    // For an empty vector the size is zero, so no byte is read from data().
    put(key, QVariant(QByteArray(reinterpret_cast<const char*>(value.data()), static_cast<qsizetype>(value.size()))));
}

void UserDefaults::setData(std::string_view key, std::string_view bytes)
{
    put(key, QVariant(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()))));
}

void UserDefaults::setStringList(std::string_view key, const std::vector<std::string>& value)
{
    QStringList list;
    list.reserve(static_cast<qsizetype>(value.size()));
    for (const auto& s : value)
        list.push_back(QString::fromStdString(s));
    put(key, QVariant(list));
}

bool UserDefaults::contains(std::string_view key) const
{
    std::lock_guard lock(mutex_);
    return settings_->contains(keyText(key));
}

void UserDefaults::remove(std::string_view key)
{
    if (key.empty())
        return; // QSettings would remove everything
    std::unique_lock lock(mutex_);
    settings_->remove(keyText(key));
    checkWrites(lock);
}

bool UserDefaults::sync()
{
    std::unique_lock lock(mutex_);
    // Pushes pending changes to storage, then reports through checkWrites whether any write has
    // failed so far.
    settings_->sync();
    return checkWrites(lock);
}

QString UserDefaults::fileName() const
{
    std::lock_guard lock(mutex_);
    return settings_->fileName();
}

} // namespace quillaro
