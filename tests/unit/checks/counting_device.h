#pragma once

#include <QFile>
#include <QIODevice>

namespace vh::test {

// A read-only file that counts the bytes its reader takes, to show that a
// check stays within its read bounds whatever the file claims.
class CountingDevice : public QIODevice {
public:
    explicit CountingDevice(const QString &path)
        : m_file(path)
    { }

    bool open(OpenMode mode) override
    {
        if (!m_file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
            return false;
        return QIODevice::open(mode | QIODevice::Unbuffered);
    }
    bool isSequential() const override { return false; }
    qint64 size() const override { return m_file.size(); }
    bool seek(qint64 position) override { return QIODevice::seek(position) && m_file.seek(position); }
    qint64 bytesRead() const { return m_read; }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        const qint64 got = m_file.read(data, maxSize);
        if (got > 0)
            m_read += got;
        return got;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QFile m_file;
    qint64 m_read = 0;
};

} // namespace vh::test
