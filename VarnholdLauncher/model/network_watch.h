#pragma once

#include <QObject>

namespace vh {

// The network path monitor: reports whether the network is usable, once at
// start and then at every change. Where the system offers no reachability
// backend, it reports online once and never again.
class NetworkWatch : public QObject {
    Q_OBJECT
public:
    explicit NetworkWatch(QObject *parent = nullptr);
    // Starts watching; the first report arrives from the event loop, never
    // inside this call.
    void start();

signals:
    void pathUpdate(bool online);
};

} // namespace vh
