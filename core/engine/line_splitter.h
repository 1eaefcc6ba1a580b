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
    // Takes a run of complete lines at once, each with its line feed.
    using BlockHandler = std::function<void(QByteArrayView lines)>;

    explicit LineSplitter(LineHandler onLine);
    // The lines that lie wholly inside one fed piece go to `onBlock` as one
    // run, in order with the others; the rest still go to `onLine`.
    LineSplitter(LineHandler onLine, BlockHandler onBlock);

    // Appends the bytes and delivers every line that is now complete,
    // without its line feed (a line may be empty).
    void feed(QByteArrayView data);
    // Delivers what is left as a last line, if anything is left.
    void finish();

private:
    QByteArray m_buf;
    std::mutex m_lock;
    LineHandler m_onLine;
    BlockHandler m_onBlock;
};

} // namespace vh
