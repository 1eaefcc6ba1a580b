/*
 * Reads folder trees from disk and reduces them to values a test can compare directly, changing
 * nothing on disk. The check for false marks builds on the search for marks, then has Packs list
 * each marked folder afresh.
 */
#include "faults_support.h"

#include "core/packs/packs.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTest>

namespace vh::test {

using namespace Qt::StringLiterals;

QMap<QString, QString> snapshot(const QString &root, const QStringList &skip)
{
    QMap<QString, QString> entries;
    const QDir base(root);
    // Hidden brings in dot names such as ".unpacked"; System brings in links whose target is gone.
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
        QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info = it.nextFileInfo();
        const QString relative = base.relativeFilePath(info.filePath());
        // A plain text prefix: "down" would also skip "downloads/a".
        if (std::any_of(skip.begin(), skip.end(), [&](const QString &s) { return relative.startsWith(s); }))
            continue;
        const QString mode = QString::number(int(info.permissions()), 16);
        // Links go first because isDir() follows them, so a link to a folder would be recorded as
        // a folder.
        if (info.isSymLink())
            entries.insert(relative, u"link "_s + info.symLinkTarget());
        else if (info.isDir())
            entries.insert(relative, u"folder "_s + mode);
        else
            entries.insert(relative, Packs::sha256(QUrl::fromLocalFile(info.filePath())) + u' ' + mode);
    }
    return entries;
}

QStringList differences(const QMap<QString, QString> &before, const QMap<QString, QString> &after)
{
    QStringList changed;
    // With {a:1, b:2} before and {b:3, c:4} after, the result is "-a", "~b", "+c".
    for (auto it = before.begin(); it != before.end(); ++it) {
        if (!after.contains(it.key()))
            changed.append(u"-"_s + it.key());
        else if (after.value(it.key()) != it.value())
            changed.append(u"~"_s + it.key());
    }
    for (auto it = after.begin(); it != after.end(); ++it) {
        if (!before.contains(it.key()))
            changed.append(u"+"_s + it.key());
    }
    return changed;
}

QStringList marks(const QString &root)
{
    QStringList found;
    const QDir base(root);
    QDirIterator it(root, {u".unpacked"_s}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info = it.nextFileInfo();
        found.append(base.relativeFilePath(info.path()));
    }
    // The iterator promises no order.
    found.sort();
    return found;
}

QStringList marksOverIncomplete(const QString &root)
{
    QStringList bad;
    for (const QString &folder : marks(root)) {
        const QString path = QDir(root).filePath(folder);
        QFile list(path + u"/.files"_s);
        // An unreadable list counts as bad without computing the fresh one; otherwise the two
        // texts must match exactly.
        if (!list.open(QIODevice::ReadOnly)
            || QString::fromUtf8(list.readAll()) != Packs::fileList(QUrl::fromLocalFile(path + u'/')))
            bad.append(folder);
    }
    return bad;
}

} // namespace vh::test
