#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <functional>
#include <mutex>

namespace vh {

// Cuts a byte stream that arrives in arbitrary pieces into lines. Only the
// line feed separates lines; a carriage return stays part of its line. Safe
// to feed from any thread; `onLine` never runs under the splitter's lock, so
// a callback may take other locks or feed another splitter.
//
// A line is handed over as a view that is valid only during the call: lines
// that lie wholly inside one fed piece are not copied at all, which is most
// of the cost of a fast engine's output. A handler that keeps a line copies
// it (toByteArray()).
class LineSplitter {
public:
    using LineHandler = std::function<void(QByteArrayView line)>;

    explicit LineSplitter(LineHandler onLine);

    // Appends the bytes and delivers every line that is now complete,
    // without its line feed (a line may be empty).
    void feed(QByteArrayView data);
    // Delivers what is left as a last line, if anything is left.
    void finish();

private:
    QByteArray m_buf;
    std::mutex m_lock;
    LineHandler m_onLine;
};

} // namespace vh
