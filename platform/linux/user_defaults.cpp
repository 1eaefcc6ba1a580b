/*
 * Stores text settings through one QSettings object, backed by either the user's own store or a
 * given INI file.
 */
#include "platform/user_defaults.h"

#include <QSettings>

namespace vh::platform {

using namespace Qt::StringLiterals;

UserDefaults::UserDefaults()
    : m_settings(std::make_unique<QSettings>(
        QSettings::NativeFormat, QSettings::UserScope, u"Varnhold"_s, u"Varnhold Launcher"_s))
{ }

UserDefaults::UserDefaults(const QString &filePath)
    : m_settings(std::make_unique<QSettings>(filePath, QSettings::IniFormat))
{ }

UserDefaults::~UserDefaults() = default;

std::optional<QString> UserDefaults::string(const QString &key) const
{
    const QVariant value = m_settings->value(key);
    // An unquoted a, b in the file loads as a QStringList, which toString() would flatten to an
    // empty string.
    if (!value.isValid() || value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

void UserDefaults::setString(const QString &key, const QString &value)
{
    m_settings->setValue(key, value);
}

void UserDefaults::remove(const QString &key)
{
    // Child keys go too: removing "a" also drops "a/b".
    m_settings->remove(key);
}

bool UserDefaults::contains(const QString &key) const
{
    // True even for a list value, where string() gives nullopt.
    return m_settings->contains(key);
}

void UserDefaults::sync()
{
    m_settings->sync();
}

} // namespace vh::platform
