#pragma once

// The desktop's appearance preferences that the window follows. The palette
// itself is always dark; only the contrast preference changes it.

#include <QObject>

namespace vh::platform {

// Follows the desktop's high-contrast preference. It starts as off and turns
// on once the desktop says so; a desktop that cannot tell leaves it off. The
// first answer arrives asynchronously, so creating one never delays a window.
class ContrastPreference : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool high READ high NOTIFY highChanged)

public:
    explicit ContrastPreference(QObject *parent = nullptr);

    bool high() const { return m_high; }

signals:
    void highChanged();

private:
    void set(bool high);

    bool m_high = false;
};

} // namespace vh::platform
