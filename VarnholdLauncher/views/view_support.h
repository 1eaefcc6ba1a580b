#pragma once

#include <QObject>
#include <QSizeF>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace vh {

namespace platform {
class ContrastPreference;
}

// What the views need that is neither workflow state nor look: the
// launcher's fixed texts, facts of the build and the bundle, small path
// helpers and the parsed release notes. It holds no workflow state.
class ViewSupport : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

    Q_PROPERTY(QString versionText READ versionText CONSTANT)
    Q_PROPERTY(QString releasesPage READ releasesPage CONSTANT)
    Q_PROPERTY(QString requiredUpdate READ requiredUpdate CONSTANT)
    Q_PROPERTY(QString selectNotice READ selectNotice CONSTANT)
    Q_PROPERTY(QString requirementNotice READ requirementNotice CONSTANT)
    Q_PROPERTY(QString updateRequiresText READ updateRequiresText CONSTANT)
    Q_PROPERTY(QString chooseUpdateText READ chooseUpdateText CONSTANT)
    Q_PROPERTY(QString filesFootnote READ filesFootnote CONSTANT)
    Q_PROPERTY(QString backText READ backText CONSTANT)
    Q_PROPERTY(QSizeF defaultWindowSize READ defaultWindowSize CONSTANT)
    Q_PROPERTY(QSizeF availableSize READ availableSize CONSTANT)
    Q_PROPERTY(bool highContrast READ highContrast NOTIFY highContrastChanged)
    Q_PROPERTY(QUrl panelFolder READ panelFolder CONSTANT)
    Q_PROPERTY(QString homeFolder READ homeFolder CONSTANT)
    // The platform's words for the views' texts (see PlatformWords).
    Q_PROPERTY(QString thisComputer READ thisComputer CONSTANT)
    Q_PROPERTY(QString yourComputer READ yourComputer CONSTANT)
    Q_PROPERTY(QString fileManager READ fileManager CONSTANT)
    Q_PROPERTY(QString stopShortcut READ stopShortcut CONSTANT)

public:
    explicit ViewSupport(QObject *parent = nullptr);

    // The launcher's own version from its bundle, or "development build" for
    // a launcher without one.
    QString versionText() const;
    static QString versionText(const QVariantMap &info);

    QString releasesPage() const;
    QString requiredUpdate() const;
    QString selectNotice() const;
    QString requirementNotice() const;
    QString updateRequiresText() const;
    QString chooseUpdateText() const;
    QString filesFootnote() const;
    QString backText() const;
    QSizeF defaultWindowSize() const;
    // The usable area of the primary screen, in the window's pixels.
    QSizeF availableSize() const;
    bool highContrast() const;
    // Where the file and folder panels open: the folder "VH_LAUNCHER_FILES_FOLDER"
    // names (the demo run points it at its game files), else empty, which
    // leaves the panel's own choice.
    QUrl panelFolder() const;
    QString thisComputer() const;
    QString yourComputer() const;
    QString fileManager() const;
    QString stopShortcut() const;

    // "Version <version> · <space hint>", the detail line of the setup page.
    Q_INVOKABLE QString versionLine(const QString &version, bool hasTarget, bool selectedFolder) const;
    // `path` with the user's home folder at its start shown as "~"; only a
    // whole folder name counts.
    Q_INVOKABLE QString abbreviatingHome(const QString &path) const;
    static QString abbreviatingHome(const QString &path, QString home);
    QString homeFolder() const;
    // A local path as a file URL, and back.
    Q_INVOKABLE QUrl fileUrl(const QString &path) const;
    Q_INVOKABLE QString localPath(const QUrl &url) const;
    // `text` with its first letter in upper case (a platform word that starts a sentence).
    Q_INVOKABLE QString sentenceStart(const QString &text) const;
    // The local path of the folder that holds `location`.
    Q_INVOKABLE QString folderOf(const QUrl &location) const;
    // The last path component of a file or folder URL.
    Q_INVOKABLE QString fileName(const QUrl &location) const;
    // The blocks of Markdown release notes, each a map with "kind", "gap"
    // (the space above it) and by kind "html", "depth" and "marker", "code",
    // or "header" and "rows" (cells as styled text).
    Q_INVOKABLE QVariantList notesBlocks(const QString &markdown) const;

signals:
    void highContrastChanged();

private:
    platform::ContrastPreference *m_contrast;
};

} // namespace vh
