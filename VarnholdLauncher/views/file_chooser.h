#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantMap>
#include <QWindow>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace vh {

namespace platform {
class UserDefaults;
}

// Choosing the user's game files: the desktop's own chooser when a portal
// answers, else the window's drawn panel. It knows what each file slot asks
// for (a title, filters, a file or a folder) and remembers the folder of the
// last choice, where the next chooser opens.
class FileChooser : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

    Q_PROPERTY(QUrl startFolder READ startFolder NOTIFY startFolderChanged)
    Q_PROPERTY(bool asking READ asking NOTIFY askingChanged)

public:
    explicit FileChooser(QObject *parent = nullptr);

    // Where the folder of the last choice is kept across runs; a chooser made
    // afterwards starts from it when that folder still exists. Without a
    // store the folder is remembered for the run only.
    static void setStore(std::shared_ptr<platform::UserDefaults> store);
    // The settings key of that folder.
    static QString storeKey();

    // What the chooser for `slot` ("baseGame", "gameUpdate", "dlc", "keys",
    // "folder") shows: "title", "folder" (a folder is asked for) and
    // "filters", each {"name", "patterns"}, ending in "All files".
    Q_INVOKABLE static QVariantMap request(const QString &slot);
    // `filter` as a name filter of Qt's panels: "Game packages (*.nsp *.xci)".
    Q_INVOKABLE static QString nameFilter(const QVariantMap &filter);

    // Asks the desktop's chooser for `slot`, over `window`. Answers with
    // chosen(), cancelled() or, when no portal answers, unavailable().
    Q_INVOKABLE void choose(const QString &slot, QWindow *window);
    // Where the next chooser opens: the folder of the last choice (in this
    // run, or a stored one that still exists), else the build's files folder
    // (VH_LAUNCHER_FILES_FOLDER), else the home folder.
    QUrl startFolder() const;
    // Takes note of a choice made in the drawn panel.
    Q_INVOKABLE void remember(const QUrl &chosen);
    // A request to the desktop's chooser is open.
    bool asking() const { return m_asking; }

signals:
    void chosen(const QString &slot, const QUrl &url);
    void cancelled(const QString &slot);
    void unavailable(const QString &slot);
    void startFolderChanged();
    void askingChanged();

private:
    void setAsking(bool asking);
    void adoptStoredFolder();

    QUrl m_lastFolder;
    bool m_asking = false;
    std::shared_ptr<platform::UserDefaults> m_store;
};

} // namespace vh
