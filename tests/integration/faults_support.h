#pragma once

// What the fault tests share beyond the model fixture: a picture of a folder
// tree to compare before and after, and the check that
// no pack folder carries a mark over content it does not hold.

#include "model_fixture.h"

#include <QMap>
#include <QString>
#include <QStringList>

namespace vh::test {

// Every entry below `root` by relative path: a file's SHA-256 and
// permissions, a folder's permissions, a link's target. Relative paths that
// start with one of `skip` are left out.
QMap<QString, QString> snapshot(const QString &root, const QStringList &skip = {});

// The relative paths whose entry differs between two snapshots, each with
// "+" (new), "-" (gone) or "~" (changed) before it.
QStringList differences(const QMap<QString, QString> &before, const QMap<QString, QString> &after);

// The folders below `root` whose ".unpacked" mark stands over content that
// differs from the ".files" list written with it (or has no list at all).
QStringList marksOverIncomplete(const QString &root);
// Every ".unpacked" mark below `root`, by the folder's relative path.
QStringList marks(const QString &root);

} // namespace vh::test
