/*
 * Answers the QML views' questions about fixed texts, paths, screen size and release notes. Values
 * come from constants, the platform's words, the bundle or the environment, and no result is
 * cached here. The one member watches the contrast preference, and its change signal is passed on
 * as highContrastChanged. The path helpers work on strings alone, while versionText and
 * panelFolder also consult the disk. notesBlocks turns parsed Markdown into maps that QML reads by
 * key.
 */
#include "VarnholdLauncher/views/view_support.h"

#include "VarnholdLauncher/views/window_placement.h"
#include "core/checks/game_file_check.h"
#include "core/feed/manifest.h"
#include "core/notes/release_notes.h"
#include "core/storage/errors.h"
#include "core/storage/platform_words.h"
#include "platform/appearance.h"
#include "platform/bundle.h"
#include "platform/property_list.h"
#include <vh/build_settings.h>

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>

namespace vh {

using namespace Qt::StringLiterals;

namespace {

// The space above a block of notes, given the kind of the block before it.
int notesGap(NotesBlock::Kind kind, NotesBlock::Kind before)
{
    using Kind = NotesBlock::Kind;
    // The order of the tests matters: a heading right after a heading gets 16, not 6. An item
    // after an item gets 5, an item after a heading 6, an item after a paragraph 10.
    if (kind == Kind::heading)
        return 16;
    if (kind == Kind::item && before == Kind::item)
        return 5;
    if (before == Kind::heading)
        return 6;
    return 10;
}

QVariantList styledCells(const QList<RichText> &cells)
{
    QVariantList list;
    for (const RichText &cell : cells)
        list.append(cell.toStyledText());
    return list;
}

} // namespace

ViewSupport::ViewSupport(QObject *parent)
    : QObject(parent)
    , m_contrast(new platform::ContrastPreference(this))
{
    // Signal to signal: bindings on highContrast read high() again whenever the preference
    // changes.
    connect(m_contrast, &platform::ContrastPreference::highChanged, this, &ViewSupport::highContrastChanged);
}

QString ViewSupport::versionText(const QVariantMap &info)
{
    const QVariant version = info.value(u"CFBundleShortVersionString"_s);
    // A missing key gives an invalid variant, which fails this test just as a number would. An
    // empty string passes and is returned as it is.
    if (version.typeId() == QMetaType::QString)
        return version.toString();
    return u"development build"_s;
}

QString ViewSupport::versionText() const
{
    const auto bundle = platform::mainBundlePath();
    if (!bundle)
        return versionText(QVariantMap());
    // A property list that cannot be read counts as an empty map, so it too ends as "development
    // build".
    return versionText(
        platform::readPropertyList(*bundle + u"/Contents/Info.plist"_s).value_or(QVariantMap()));
}

QString ViewSupport::releasesPage() const
{
    return settings::releasesPage();
}
QString ViewSupport::requiredUpdate() const
{
    return GameFileCheck::requiredUpdate;
}

QString ViewSupport::selectNotice() const
{
    // The number comes from the same constant that requiredUpdate() returns, as in the other
    // notices, so the texts and the property cannot disagree.
    return LauncherText::fill(LauncherText::vhLauncherSelect, {GameFileCheck::requiredUpdate});
}

QString ViewSupport::requirementNotice() const
{
    return LauncherText::fill(LauncherText::vhLauncherRequirement, {GameFileCheck::requiredUpdate});
}

QString ViewSupport::updateRequiresText() const
{
    return LauncherText::fill(LauncherText::vhLauncherShort, {GameFileCheck::requiredUpdate});
}

QString ViewSupport::chooseUpdateText() const
{
    return LauncherText::vhLauncherChoose;
}

QString ViewSupport::filesFootnote() const
{
    return LauncherText::fill(LauncherText::vhLauncherFiles, {GameFileCheck::requiredUpdate});
}

QString ViewSupport::backText() const
{
    return LauncherText::vhLauncherBack;
}

QSizeF ViewSupport::defaultWindowSize() const
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return {900, 580};
    // The vh:: prefix is needed because this method hides the free function of the same name.
    return vh::defaultWindowSize(screen->availableGeometry().size().toSizeF());
}

QSizeF ViewSupport::availableSize() const
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return {900, 580};
    return screen->availableGeometry().size().toSizeF();
}

bool ViewSupport::highContrast() const
{
    return m_contrast->high();
}

QString ViewSupport::versionLine(const QString &version, bool hasTarget, bool selectedFolder) const
{
    return LauncherText::fill(
        LauncherText::vhLauncherVersion, {version, UpgradePlan::spaceHint(hasTarget, selectedFolder)});
}

QString ViewSupport::thisComputer() const
{
    return platformWords().thisComputer;
}

QString ViewSupport::yourComputer() const
{
    return platformWords().yourComputer;
}

QString ViewSupport::fileManager() const
{
    return platformWords().fileManager;
}

QString ViewSupport::stopShortcut() const
{
    return platformWords().stopShortcut;
}

QString ViewSupport::homeFolder() const
{
    return QDir::homePath();
}

QUrl ViewSupport::fileUrl(const QString &path) const
{
    // fromLocalFile escapes what a URL would misread: in "/games/a#b" the "#" stays part of the
    // path and does not start a fragment.
    return QUrl::fromLocalFile(path);
}

QString ViewSupport::localPath(const QUrl &url) const
{
    return url.toLocalFile();
}

QString ViewSupport::sentenceStart(const QString &text) const
{
    // Without the vh:: prefix this would call itself without end.
    return vh::sentenceStart(text);
}

QString ViewSupport::abbreviatingHome(const QString &path) const
{
    return abbreviatingHome(path, QDir::homePath());
}

QString ViewSupport::abbreviatingHome(const QString &path, QString home)
{
    // "/home/ro/" becomes "/home/ro", so the slash test below looks at the character after the
    // name. A lone "/" is kept.
    while (home.size() > 1 && home.endsWith(u'/'))
        home.chop(1);
    // With the root as home, every absolute path would count as lying inside it.
    if (home.isEmpty() || home == u"/"_s)
        return path;
    // Only the whole home folder at the start is shortened: "/home/ro" must
    // not turn "/home/roots/game" into "~ots/game".
    if (path == home)
        return u"~"_s;
    // The index is in range: the path starts with home and is not equal to it, so it is longer.
    // "/home/ro/games" gives "~/games".
    if (path.startsWith(home) && path.at(home.size()) == u'/')
        return u"~"_s + path.sliced(home.size());
    return path;
}

QString ViewSupport::folderOf(const QUrl &location) const
{
    QString path = location.toLocalFile();
    // QFileInfo takes a trailing slash as the end of the folder part: "/games/base/" would give
    // "/games/base" and not the wanted "/games".
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    return QFileInfo(path).path();
}

QString ViewSupport::fileName(const QUrl &location) const
{
    // toLocalFile() is empty for a URL that is not a local file, so such a URL is named by its
    // path part. Trailing slashes go because "/games/base/" would otherwise have an empty file
    // name.
    QString path = location.isLocalFile() ? location.toLocalFile() : location.path();
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    return QFileInfo(path).fileName();
}

QVariantList ViewSupport::notesBlocks(const QString &markdown) const
{
    QVariantList result;
    const QList<NotesBlock> blocks = ReleaseNotes::blocks(markdown);
    for (qsizetype i = 0; i < blocks.size(); ++i) {
        const NotesBlock &block = blocks[i];
        QVariantMap map;
        map[u"kind"_s] = block.kindName();
        // The first block has none before it, so it gets no gap and blocks[-1] is never read.
        map[u"gap"_s] = i == 0 ? 0 : notesGap(block.kind(), blocks[i - 1].kind());
        switch (block.kind()) {
        case NotesBlock::Kind::heading:
        case NotesBlock::Kind::paragraph:
        case NotesBlock::Kind::quote:
            map[u"html"_s] = block.text().toStyledText();
            break;
        case NotesBlock::Kind::item:
            map[u"html"_s] = block.text().toStyledText();
            map[u"depth"_s] = block.depth();
            map[u"marker"_s] = block.marker();
            break;
        case NotesBlock::Kind::code:
            map[u"code"_s] = block.codeText();
            break;
        case NotesBlock::Kind::table: {
            map[u"header"_s] = styledCells(block.header());
            QVariantList rows;
            // Each row is wrapped in a QVariant so that it stays one entry. Appending the bare
            // list would pick the overload that adds its elements, and the cells of all rows would
            // run together.
            for (const QList<RichText> &row : block.rows())
                rows.append(QVariant(styledCells(row)));
            map[u"rows"_s] = rows;
            break;
        }
        }
        result.append(map);
    }
    return result;
}

QUrl ViewSupport::panelFolder() const
{
    const QString folder = qEnvironmentVariable("VH_LAUNCHER_FILES_FOLDER");
    // Unlike FileChooser::startFolder, which uses the same variable unchecked, this wants an
    // existing folder. A relative one is made absolute, since fromLocalFile would otherwise give a
    // relative URL.
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return {};
    return QUrl::fromLocalFile(QFileInfo(folder).absoluteFilePath());
}

} // namespace vh
