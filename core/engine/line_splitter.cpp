#include "core/engine/line_splitter.h"

#include <QList>

namespace vh {

LineSplitter::LineSplitter(LineHandler onLine)
    : m_onLine(std::move(onLine))
{ }

void LineSplitter::feed(QByteArrayView data)
{
    QList<QByteArray> lines;
    {
        std::lock_guard lock(m_lock);
        // Lines that lie wholly inside `data` are copied out of it directly;
        // only a partial line at either end goes through the buffer.
        qsizetype start = 0;
        qsizetype feedAt = data.indexOf('\n');
        if (feedAt >= 0 && !m_buf.isEmpty()) {
            m_buf.append(data.first(feedAt));
            lines.append(std::exchange(m_buf, {}));
            start = feedAt + 1;
            feedAt = data.indexOf('\n', start);
        }
        while (feedAt >= 0) {
            lines.append(data.sliced(start, feedAt - start).toByteArray());
            start = feedAt + 1;
            feedAt = data.indexOf('\n', start);
        }
        m_buf.append(data.sliced(start));
    }
    for (QByteArray &line : lines)
        m_onLine(std::move(line));
}

void LineSplitter::finish()
{
    QByteArray rest;
    {
        std::lock_guard lock(m_lock);
        rest = std::exchange(m_buf, {});
    }
    if (!rest.isEmpty())
        m_onLine(std::move(rest));
}

} // namespace vh
