#pragma once

#include <QString>
#include <QVariant>

#include <memory>
#include <optional>

class QSettings;

namespace vh::platform {

// The launcher's user defaults: a small persistent key/value store.
class UserDefaults {
public:
    // The launcher's own store for the current user.
    UserDefaults();
    // A store kept in one file (tests, tools).
    explicit UserDefaults(const QString &filePath);
    ~UserDefaults();
    UserDefaults(const UserDefaults &) = delete;
    UserDefaults &operator=(const UserDefaults &) = delete;

    // The text stored under `key`; nullopt when absent or not a text.
    std::optional<QString> string(const QString &key) const;
    void setString(const QString &key, const QString &value);
    void remove(const QString &key);
    bool contains(const QString &key) const;
    // Writes pending changes to disk now.
    void sync();

private:
    std::unique_ptr<QSettings> m_settings;
};

} // namespace vh::platform
