#include "VarnholdLauncher/model/network_watch.h"

#include <QNetworkInformation>

namespace vh {

namespace {

// An unknown state is not an outage: only a backend that says the path is
// down takes the launcher offline.
bool usable(QNetworkInformation::Reachability reachability)
{
    return reachability != QNetworkInformation::Reachability::Disconnected;
}

} // namespace

NetworkWatch::NetworkWatch(QObject *parent)
    : QObject(parent)
{ }

bool NetworkWatch::start()
{
    const bool loaded
        = QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability);
    QNetworkInformation *info = loaded ? QNetworkInformation::instance() : nullptr;
    if (!info)
        return true;
    connect(
        info, &QNetworkInformation::reachabilityChanged, this,
        [this](QNetworkInformation::Reachability reachability) { emit pathUpdate(usable(reachability)); },
        Qt::QueuedConnection);
    return usable(info->reachability());
}

} // namespace vh
