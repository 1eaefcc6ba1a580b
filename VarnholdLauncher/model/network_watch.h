#pragma once

#include <QObject>

namespace vh {

// The network path monitor: tells whether the network is usable now, then
// reports every change. Where the system offers no reachability backend, the
// path counts as usable and no report ever comes.
class NetworkWatch : public QObject {
    Q_OBJECT
public:
    explicit NetworkWatch(QObject *parent = nullptr);
    // Starts watching and answers whether the path is usable now; later
    // changes arrive from the event loop, never inside this call.
    bool start();

signals:
    void pathUpdate(bool online);
};

} // namespace vh
