#include "core/engine/line_splitter.h"

namespace vh {

LineSplitter::LineSplitter(LineHandler onLine)
    : m_onLine(std::move(onLine))
{ }

LineSplitter::LineSplitter(LineHandler onLine, BlockHandler onBlock)
    : m_onLine(std::move(onLine))
    , m_onBlock(std::move(onBlock))
{ }

void LineSplitter::feed(QByteArrayView data)
{
    // Under the lock only the bookkeeping: the line that began in an earlier
    // piece is completed into its own copy, the unfinished end of this piece
    // is kept, and the lines in between stay where they are in `data`, which
    // is the caller's and outlives this call.
    QByteArray joined;
    bool hasJoined = false;
    qsizetype start = 0;
    qsizetype end = 0; // the lines in data[start, end) are complete
    {
        std::lock_guard lock(m_lock);
        const qsizetype first = data.indexOf('\n');
        if (first < 0) {
            m_buf.append(data);
            return;
        }
        if (!m_buf.isEmpty()) {
            m_buf.append(data.first(first));
            joined = std::exchange(m_buf, {});
            hasJoined = true;
            start = first + 1;
        }
        end = data.lastIndexOf('\n') + 1;
        m_buf.append(data.sliced(end));
    }
    if (hasJoined)
        m_onLine(joined);
    if (m_onBlock) {
        if (start < end)
            m_onBlock(data.sliced(start, end - start));
        return;
    }
    while (start < end) {
        const qsizetype feedAt = data.indexOf('\n', start);
        m_onLine(data.sliced(start, feedAt - start));
        start = feedAt + 1;
    }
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
