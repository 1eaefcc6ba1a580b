/*
 * Loads the launcher's real QML window over a model built for the test, and gives tests ways to
 * find items, read their texts and take screenshots. The constructor builds model, optional
 * delegate and engine in that order, and sets m_window only once the page is drawn; the lookups
 * and screenshots check that pointer first. Separately, a Qt message handler collects QML warnings
 * in a list shared by the whole process.
 */
#include "launcher_window.h"

#include "VarnholdLauncher/app.h"
#include "platform/user_defaults.h"
#include "quick_fixture.h"

#include <QDir>
#include <QMutex>
#include <QSignalSpy>
#include <QtTest>

namespace vh::test {

using namespace Qt::StringLiterals;

namespace {
QMutex warningsLock;
QStringList warnings;
QtMessageHandler previousHandler = nullptr;

// Qt may call this from different threads, so the list has a lock. It is taken only for the
// append, after the previous handler has run, so that handler never runs under it.
void recordMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (previousHandler)
        previousHandler(type, context, message);
    if (type == QtDebugMsg || type == QtInfoMsg)
        return;
    const QString file = QString::fromUtf8(context.file ? context.file : "");
    const QString category = QString::fromUtf8(context.category ? context.category : "");
    // Any one sign is enough: a message containing "qrc:/Main.qml:12" counts even when its context
    // has no file, while one from category "qt.qpa" with no such sign is dropped.
    const bool fromQml = file.endsWith(u".qml"_s) || message.contains(u".qml"_s)
        || message.contains(u"qrc:"_s) || category.startsWith(u"qml"_s) || category.startsWith(u"js"_s);
    if (!fromQml)
        return;
    QMutexLocker lock(&warningsLock);
    warnings.append(message);
}
} // namespace

QmlWarnings::QmlWarnings()
{
    QMutexLocker lock(&warningsLock);
    warnings.clear();
    // Keep one instance alive at a time: a second would store recordMessage as its own previous
    // handler, and the next message would recurse without end.
    previousHandler = qInstallMessageHandler(&recordMessage);
}

QmlWarnings::~QmlWarnings()
{
    qInstallMessageHandler(previousHandler);
    previousHandler = nullptr;
}

QStringList QmlWarnings::seen() const
{
    QMutexLocker lock(&warningsLock);
    return warnings;
}

LauncherWindow::LauncherWindow(const QString &settingsFile,
    const std::function<void(LauncherModel &)> &prepare, LauncherModel::Options options, Delegate delegate)
{
    // This replaces any defaults the caller put in the options.
    options.defaults = std::make_shared<platform::UserDefaults>(settingsFile);
    m_model = std::make_unique<LauncherModel>(std::move(options));
    // Runs before the QML loads, so the first bindings already see the prepared state.
    if (prepare)
        prepare(*m_model);
    if (delegate == Delegate::attached)
        m_delegate = std::make_unique<AppDelegate>(m_model.get());
    m_engine = std::make_unique<QQmlApplicationEngine>();
    if (!VarnholdLauncherApp::loadWindow(*m_engine, *m_model, m_delegate.get()))
        return;
    auto *window = qobject_cast<QQuickWindow *>(m_engine->rootObjects().constFirst());
    if (!window || !QTest::qWaitForWindowExposed(window))
        return;
    // The content is made after the first frame, between frames; the page is
    // drawn once all of it is complete and its card is made.
    const bool drawn = QTest::qWaitFor(
        [&] {
            const QQuickItem *content = findItem(window->contentItem(), u"content"_s);
            if (!content || content->property("status").toInt() != 1 /* Loader.Ready */)
                return false;
            QQuickItem *card = findItem(window->contentItem(), u"phaseCard"_s);
            return card && card->property("item").value<QObject *>() != nullptr;
        },
        5000);
    if (drawn)
        m_window = window;
}

LauncherWindow::~LauncherWindow()
{
    // The window goes before the model it shows.
    m_engine.reset();
    if (m_model && m_model->jobRunning())
        m_model->cancel();
}

QQuickItem *LauncherWindow::item(const QString &objectName) const
{
    return m_window ? findItem(m_window->contentItem(), objectName) : nullptr;
}

QObject *LauncherWindow::object(const QString &objectName) const
{
    if (!m_window)
        return nullptr;
    if (QObject *found = m_window->findChild<QObject *>(objectName))
        return found;
    return item(objectName);
}

QString LauncherWindow::text(const QString &objectName) const
{
    const QObject *found = object(objectName);
    // A missing object gives "<no errorText>", say, so a failed comparison names it and it can't
    // pass for an empty text.
    return found ? found->property("text").toString() : u"<no %1>"_s.arg(objectName);
}

bool LauncherWindow::shown(const QString &objectName) const
{
    const QQuickItem *found = item(objectName);
    return found && found->isVisible();
}

QImage LauncherWindow::shoot(const QString &name) const
{
    if (!m_window)
        return {};
    // The spy exists before the update is requested, so the swap can't be missed. If none comes
    // within two seconds, the grab goes ahead anyway.
    QSignalSpy swapped(m_window, &QQuickWindow::frameSwapped);
    m_window->contentItem()->update();
    swapped.wait(2000);
    const QImage shot = m_window->grabWindow();
    const QString dir = qEnvironmentVariable("VH_UI_SHOT_DIR", QDir::tempPath());
    QDir().mkpath(dir);
    shot.save(dir + u'/' + name + u".png"_s);
    return shot;
}

} // namespace vh::test
