#include "VarnholdLauncher/model/network_watch.h"

#include <QNetworkInformation>
#include <QTimer>

namespace vh {

NetworkWatch::NetworkWatch(QObject *parent)
    : QObject(parent)
{ }

void NetworkWatch::start()
{
    const bool loaded
        = QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability);
    QNetworkInformation *info = loaded ? QNetworkInformation::instance() : nullptr;
    if (!info) {
        QTimer::singleShot(0, this, [this] { emit pathUpdate(true); });
        return;
    }
    const auto report = [this](QNetworkInformation::Reachability reachability) {
        // An unknown state is not an outage: only a backend that says the
        // path is down takes the launcher offline.
        emit pathUpdate(reachability != QNetworkInformation::Reachability::Disconnected);
    };
    connect(info, &QNetworkInformation::reachabilityChanged, this, report, Qt::QueuedConnection);
    QTimer::singleShot(0, this, [report, info] { report(info->reachability()); });
}

} // namespace vh
