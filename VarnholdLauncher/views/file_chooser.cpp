#include "VarnholdLauncher/views/file_chooser.h"

#include "core/async/async.h"
#include "platform/file_chooser.h"
#include "platform/user_defaults.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPointer>
#include <QWindow>

namespace vh {

using namespace Qt::StringLiterals;

namespace {

QVariantMap filter(const QString &name, const QStringList &patterns)
{
    return {{u"name"_s, name}, {u"patterns"_s, patterns}};
}

// Globs match case by case in some choosers: each pattern in both cases.
QStringList bothCases(const QStringList &patterns)
{
    QStringList all;
    for (const QString &pattern : patterns)
        all << pattern << pattern.toUpper();
    return all;
}

// The folder a chosen file or folder lies in, as a directory URL.
QUrl folderOf(const QUrl &chosen)
{
    QString path = chosen.toLocalFile();
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    const QString folder = QFileInfo(path).path();
    return folder.isEmpty() ? QUrl() : QUrl::fromLocalFile(folder.endsWith(u'/') ? folder : folder + u'/');
}

std::shared_ptr<platform::UserDefaults> &sharedStore()
{
    static std::shared_ptr<platform::UserDefaults> store;
    return store;
}

// A stat of a folder that may be on a mount that no longer answers is given
// this long; a folder not confirmed in time is not offered.
constexpr std::chrono::milliseconds folderCheckLimit {3000};

} // namespace

FileChooser::FileChooser(QObject *parent)
    : QObject(parent)
    , m_store(sharedStore())
{
    adoptStoredFolder();
}

void FileChooser::setStore(std::shared_ptr<platform::UserDefaults> store)
{
    sharedStore() = std::move(store);
}

QString FileChooser::storeKey()
{
    return u"ChooserFolder"_s;
}

void FileChooser::adoptStoredFolder()
{
    if (!m_store)
        return;
    const std::optional<QString> stored = m_store->string(storeKey());
    if (!stored || stored->isEmpty() || !QDir::isAbsolutePath(*stored))
        return;
    // Whether it still exists is asked off the GUI thread; until the answer
    // comes (or when it is gone) the chooser opens at the start folder.
    auto check = [](QPointer<FileChooser> self, QString folder) -> QCoro::Task<> {
        // Named, not a temporary in the co_await: GCC 12 mishandles lambdas
        // with captures made inside one.
        auto look = [folder] { return QFileInfo(folder).isDir(); };
        const std::optional<bool> exists = co_await runBounded(std::move(look), folderCheckLimit);
        if (!self || !exists.value_or(false) || self->m_lastFolder.isValid())
            co_return;
        self->m_lastFolder = QUrl::fromLocalFile(folder.endsWith(u'/') ? folder : folder + u'/');
        emit self->startFolderChanged();
    };
    check(QPointer<FileChooser>(this), *stored);
}

QVariantMap FileChooser::request(const QString &slot)
{
    const QVariantMap packages = filter(u"Game packages"_s, bothCases({u"*.nsp"_s, u"*.xci"_s}));
    const QVariantMap updates = filter(u"Game packages"_s, bothCases({u"*.nsp"_s}));
    const QVariantMap keys = filter(u"Key files"_s, bothCases({u"*.keys"_s}));
    const QVariantMap all = filter(u"All files"_s, {u"*"_s});
    QString title;
    QVariantList filters;
    if (slot == u"baseGame"_s) {
        title = u"Choose the base game"_s;
        filters = {packages, all};
    } else if (slot == u"gameUpdate"_s) {
        title = u"Choose the update"_s;
        filters = {updates, all};
    } else if (slot == u"dlc"_s) {
        title = u"Choose the expansion"_s;
        filters = {updates, all};
    } else if (slot == u"keys"_s) {
        title = u"Choose the key file"_s;
        filters = {keys, all};
    } else if (slot == u"folder"_s) {
        title = u"Choose the extracted folder"_s;
    } else {
        title = u"Choose a file"_s;
        filters = {all};
    }
    return {{u"title"_s, title}, {u"folder"_s, slot == u"folder"_s}, {u"filters"_s, filters}};
}

QString FileChooser::nameFilter(const QVariantMap &filter)
{
    QStringList patterns = filter.value(u"patterns"_s).toStringList();
    // Qt's own panels match without regard to case; one spelling is enough.
    patterns.removeIf([](const QString &pattern) { return pattern != pattern.toLower(); });
    return filter.value(u"name"_s).toString() + u" ("_s + patterns.join(u' ') + u')';
}

QUrl FileChooser::startFolder() const
{
    // No look at the disk here: this is read on the GUI thread, and a
    // chooser handed a folder that is gone shows its own way out.
    if (m_lastFolder.isValid())
        return m_lastFolder;
    const QString files = qEnvironmentVariable("VH_LAUNCHER_FILES_FOLDER");
    if (!files.isEmpty())
        return QUrl::fromLocalFile(files);
    return QUrl::fromLocalFile(QDir::homePath());
}

void FileChooser::remember(const QUrl &chosen)
{
    const QUrl folder = folderOf(chosen);
    if (!folder.isValid() || folder == m_lastFolder)
        return;
    m_lastFolder = folder;
    if (m_store) {
        m_store->setString(storeKey(), folder.toLocalFile());
        m_store->sync();
    }
    emit startFolderChanged();
}

void FileChooser::setAsking(bool asking)
{
    if (m_asking == asking)
        return;
    m_asking = asking;
    emit askingChanged();
}

void FileChooser::choose(const QString &slot, QWindow *window)
{
    const QVariantMap shown = request(slot);
    platform::ChooserRequest asked;
    asked.title = shown.value(u"title"_s).toString();
    asked.acceptLabel = u"Choose"_s;
    asked.folder = shown.value(u"folder"_s).toBool();
    for (const QVariant &entry : shown.value(u"filters"_s).toList()) {
        const QVariantMap map = entry.toMap();
        asked.filters.append({map.value(u"name"_s).toString(), map.value(u"patterns"_s).toStringList()});
    }
    asked.startFolder = startFolder().toLocalFile();
    if (window && QGuiApplication::platformName() == u"xcb"_s)
        asked.parentWindow = u"x11:"_s + QString::number(window->winId(), 16);

    setAsking(true);
    const QPointer<FileChooser> self(this);
    auto ask = [](QPointer<FileChooser> self, QString slot, platform::ChooserRequest asked) -> QCoro::Task<> {
        const platform::ChooserAnswer answer = co_await platform::chooseWithPortal(std::move(asked));
        if (!self)
            co_return;
        self->setAsking(false);
        switch (answer.kind) {
        case platform::ChooserAnswer::Kind::chosen:
            self->remember(answer.url);
            emit self->chosen(slot, answer.url);
            break;
        case platform::ChooserAnswer::Kind::cancelled:
            emit self->cancelled(slot);
            break;
        case platform::ChooserAnswer::Kind::unavailable:
            emit self->unavailable(slot);
            break;
        }
    };
    ask(self, slot, std::move(asked));
}

} // namespace vh
