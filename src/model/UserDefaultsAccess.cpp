/*
 * Reads and writes user defaults by key through QSettings. Each call opens its own
 * default-constructed settings object, and every read returns nothing when the key is absent.
 */
#include "model/UserDefaultsAccess.h"

#include <QSettings>
#include <QString>
#include <QVariant>

namespace quillaro::userdefaults {

namespace {

QVariant value(const std::string& key)
{
    QSettings settings;
    return settings.value(QString::fromStdString(key));
}

} // namespace

// Accepts a stored Bool or exactly the strings "true" and "false"; any other text, such as "1",
// gives nothing.
std::optional<bool> readBool(const std::string& key)
{
    const QVariant v = value(key);
    if (v.typeId() == QMetaType::Bool)
        return v.toBool();
    if (v.typeId() == QMetaType::QString) {
        const QString s = v.toString();
        if (s == QLatin1String("true"))
            return true;
        if (s == QLatin1String("false"))
            return false;
    }
    return std::nullopt;
}

std::optional<std::int64_t> readInteger(const std::string& key)
{
    const QVariant v = value(key);
    if (!v.isValid())
        return std::nullopt;
    bool ok = false;
    // Goes through text so that both numeric and string values parse: "42" gives 42, but "4.5"
    // fails the conversion and gives nothing.
    const qlonglong n = v.toString().toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return static_cast<std::int64_t>(n);
}

std::optional<std::string> readText(const std::string& key)
{
    const QVariant v = value(key);
    if (!v.isValid())
        return std::nullopt;
    return v.toString().toStdString();
}

std::optional<std::string> readData(const std::string& key)
{
    const QVariant v = value(key);
    if (!v.isValid())
        return std::nullopt;
    const QByteArray bytes = v.toByteArray();
    // Passing the length explicitly keeps embedded zero bytes that a C-string constructor would
    // cut off.
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

void writeText(const std::string& key, const std::string& text)
{
    QSettings settings;
    settings.setValue(QString::fromStdString(key), QString::fromStdString(text));
}

} // namespace quillaro::userdefaults
