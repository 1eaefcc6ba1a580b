#pragma once

// Collects the messages Qt prints (warnings and the like) while it lives, so
// that a test can assert that an operation leaves none behind.

#include <QMutex>
#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace vh::test {

class QtMessages {
public:
    QtMessages() { s_previous = qInstallMessageHandler(&QtMessages::record); }
    ~QtMessages() { qInstallMessageHandler(s_previous); }
    QtMessages(const QtMessages &) = delete;
    QtMessages &operator=(const QtMessages &) = delete;

    // The messages so far that contain `part`.
    static QStringList containing(const QString &part)
    {
        QMutexLocker lock(&s_lock);
        return s_seen.filter(part);
    }

private:
    static void record(QtMsgType, const QMessageLogContext &, const QString &message)
    {
        QMutexLocker lock(&s_lock);
        s_seen.append(message);
    }

    static inline QtMessageHandler s_previous = nullptr;
    static inline QMutex s_lock;
    static inline QStringList s_seen;
};

} // namespace vh::test
