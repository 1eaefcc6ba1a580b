/*
 * Asks the desktop portal for a file or folder and turns its answer into chosen, cancelled or a
 * default answer that leaves the choice to another panel. The portal replies twice: the method
 * call returns a request handle at once, and the user's decision follows as a Response signal on
 * that handle's path. The listener therefore subscribes to a predicted path before the call, moves
 * if the portal names a different one, and stores the result for the coroutine to read. The
 * structures at the top define how filters are written to D-Bus.
 */
#include "platform/file_chooser.h"

#include <QCoroDBusPendingCall>
#include <QCoroSignal>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QUuid>
#include <QVariantMap>

#include <memory>

namespace vh::platform::portal {

// The portal's filter: a name and its patterns, each (0 = glob, pattern).
struct Pattern {
    uint type = 0;
    QString pattern;
};
struct Filter {
    QString name;
    QList<Pattern> patterns;
};

// Qt derives the D-Bus signature from what is streamed here, so the field order and types are the
// wire format: (us) for a pattern and, with the list inside, (sa(us)) for a filter.
QDBusArgument &operator<<(QDBusArgument &argument, const Pattern &pattern)
{
    argument.beginStructure();
    argument << pattern.type << pattern.pattern;
    argument.endStructure();
    return argument;
}

// Must read the fields in exactly the order they are written. Registering a type with QtDBus
// requires both directions.
const QDBusArgument &operator>>(const QDBusArgument &argument, Pattern &pattern)
{
    argument.beginStructure();
    argument >> pattern.type >> pattern.pattern;
    argument.endStructure();
    return argument;
}

QDBusArgument &operator<<(QDBusArgument &argument, const Filter &filter)
{
    argument.beginStructure();
    argument << filter.name << filter.patterns;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, Filter &filter)
{
    argument.beginStructure();
    argument >> filter.name >> filter.patterns;
    argument.endStructure();
    return argument;
}

} // namespace vh::platform::portal

// Must stand outside any namespace and come before the first use in a QVariant.
Q_DECLARE_METATYPE(vh::platform::portal::Pattern)
Q_DECLARE_METATYPE(vh::platform::portal::Filter)

namespace vh::platform {

using namespace Qt::StringLiterals;

namespace {

const QString portalService = u"org.freedesktop.portal.Desktop"_s;
const QString portalPath = u"/org/freedesktop/portal/desktop"_s;
const QString chooserInterface = u"org.freedesktop.portal.FileChooser"_s;
const QString requestInterface = u"org.freedesktop.portal.Request"_s;
// A portal answers the request at once (the user's answer comes later, as a
// signal); one that does not within this time is not there.
constexpr int requestTimeoutMs = 5000;

// Receives the request's Response signal, which is connected by name.
class ResponseListener : public QObject {
    Q_OBJECT
public:
    bool answered = false;
    // Starts as "ended some other way", so a listener that heard nothing never reads as a choice.
    uint code = 2;
    QVariantMap results;

public Q_SLOTS:
    void response(uint responseCode, const QVariantMap &responseResults)
    {
        // Only the first answer counts; a repeated signal must not overwrite a result the
        // coroutine may be reading.
        if (answered)
            return;
        answered = true;
        code = responseCode;
        results = responseResults;
        Q_EMIT done();
    }

Q_SIGNALS:
    void done();
};

void registerTypes()
{
    // A static initialiser runs once, even with several threads calling. It has to happen before
    // the filters are sent, as QtDBus cannot marshal a type it does not know.
    static const bool registered = [] {
        qDBusRegisterMetaType<portal::Pattern>();
        qDBusRegisterMetaType<QList<portal::Pattern>>();
        qDBusRegisterMetaType<portal::Filter>();
        qDBusRegisterMetaType<QList<portal::Filter>>();
        return true;
    }();
    Q_UNUSED(registered);
}

portal::Filter toPortal(const ChooserFilter &filter)
{
    portal::Filter converted {filter.name, {}};
    for (const QString &pattern : filter.patterns)
        converted.patterns.append({0, pattern});
    return converted;
}

// The object path the portal gives a request made with `token` by the
// connection `uniqueName` (":1.42" → "1_42").
QString requestPath(const QString &uniqueName, const QString &token)
{
    // For ":1.42" the colon goes and the dot becomes an underscore, so token "vh7f" gives
    // "/org/freedesktop/portal/desktop/request/1_42/vh7f". Neither character is allowed in an
    // object path.
    QString sender = uniqueName.startsWith(u':') ? uniqueName.sliced(1) : uniqueName;
    sender.replace(u'.', u'_');
    return u"/org/freedesktop/portal/desktop/request/"_s + sender + u'/' + token;
}

} // namespace

QCoro::Task<ChooserAnswer> chooseWithPortal(ChooserRequest request)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        co_return ChooserAnswer {};
    registerTypes();

    // Listening before asking: the answer may come before the reply does.
    const QString token = u"vh"_s + QUuid::createUuid().toString(QUuid::Id128);
    // The token is "vh" plus 32 hex digits, so it can be a path element as it is, and no two
    // requests share a path.
    QString handle = requestPath(bus.baseService(), token);
    auto listener = std::make_unique<ResponseListener>();
    // Connecting and disconnecting must name the same service, path, interface and slot, or the
    // old subscription would stay. Captures by reference are fine here because the locals live in
    // the coroutine's frame across each co_await.
    const auto listen = [&](const QString &path, bool on) {
        if (on)
            bus.connect(portalService, path, requestInterface, u"Response"_s, listener.get(),
                SLOT(response(uint, QVariantMap)));
        else
            bus.disconnect(portalService, path, requestInterface, u"Response"_s, listener.get(),
                SLOT(response(uint, QVariantMap)));
    };
    listen(handle, true);

    QVariantMap options;
    options.insert(u"handle_token"_s, token);
    options.insert(u"modal"_s, true);
    options.insert(u"multiple"_s, false);
    if (request.folder)
        options.insert(u"directory"_s, true);
    if (!request.acceptLabel.isEmpty())
        options.insert(u"accept_label"_s, request.acceptLabel);
    if (!request.filters.isEmpty()) {
        QList<portal::Filter> filters;
        for (const ChooserFilter &filter : request.filters)
            filters.append(toPortal(filter));
        options.insert(u"filters"_s, QVariant::fromValue(filters));
        // The preselected filter has to be one of those offered, so the first is reused. The
        // enclosing test guarantees that there is one.
        options.insert(u"current_filter"_s, QVariant::fromValue(filters.constFirst()));
    }
    // The portal takes this path as a byte array ending in a zero byte, not as a D-Bus string,
    // hence the explicit terminator.
    if (!request.startFolder.isEmpty())
        options.insert(u"current_folder"_s, QByteArray(request.startFolder.toUtf8() + '\0'));

    QDBusMessage call
        = QDBusMessage::createMethodCall(portalService, portalPath, chooserInterface, u"OpenFile"_s);
    call << request.parentWindow << request.title << options;
    const QDBusMessage reply = co_await bus.asyncCall(call, requestTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        listen(handle, false);
        co_return ChooserAnswer {};
    }
    // A portal older than the handle token names a path of its own.
    const QString given = qdbus_cast<QDBusObjectPath>(reply.arguments().constFirst()).path();
    // Once an answer has arrived on the predicted path, there is nothing left to listen for
    // elsewhere.
    if (!given.isEmpty() && given != handle && !listener->answered) {
        listen(handle, false);
        handle = given;
        listen(handle, true);
    }
    // The signal may already have fired while the call's reply was awaited. Waiting for done()
    // then would never end, since it is emitted only once.
    if (!listener->answered)
        co_await qCoro(listener.get(), &ResponseListener::done);
    listen(handle, false);

    // 0: chosen; 1: the user cancelled; 2: the chooser ended some other way
    // (it could not be shown), which leaves the choice to our own panel.
    if (listener->code == 1)
        co_return ChooserAnswer {ChooserAnswer::Kind::cancelled, {}};
    // A missing "uris" entry yields an empty list, which the next test treats like a failed
    // chooser.
    const QStringList uris = listener->results.value(u"uris"_s).toStringList();
    if (listener->code != 0 || uris.isEmpty())
        co_return ChooserAnswer {};
    // One entry is enough, because the request set "multiple" to false. A URI that is not a local
    // file is answered like a failed chooser, not like a cancellation.
    const QUrl url(uris.constFirst());
    if (!url.isValid() || !url.isLocalFile())
        co_return ChooserAnswer {};
    co_return ChooserAnswer {ChooserAnswer::Kind::chosen, url};
}

} // namespace vh::platform

#include "file_chooser.moc"
