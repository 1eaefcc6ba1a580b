/*
 * Moves items to a Trash inside a temporary data folder and checks what is gone, what arrived and
 * which origins were recorded. The fixture points XDG_DATA_HOME at that folder before each test
 * calls moveToTrash, which yields nullopt on success and otherwise a message.
 */
#include "platform/trash.h"
#include "support/coro_test.h"
#include "support/temp_dir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// The Trash lives in the user's data folder, here a fresh one per test.
class Trash : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_saved = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", m_data.path().toUtf8());
    }
    void TearDown() override { qputenv("XDG_DATA_HOME", m_saved); }

    // Fits an item that kept its own name. A second item of the same name is stored under another
    // one, so it has to be found through origins().
    QString trashed(const QString &name) const { return m_data.file(u"Trash/files/"_s + name); }
    // The original location each trashed item records, by its name in the Trash.
    QMap<QString, QString> origins() const
    {
        QMap<QString, QString> result;
        const QDir info(m_data.file(u"Trash/info"_s));
        for (const QString &entry : info.entryList({u"*.trashinfo"_s}, QDir::Files)) {
            QFile file(info.filePath(entry));
            EXPECT_TRUE(file.open(QIODevice::ReadOnly));
            // The location is stored percent-encoded after "Path=", hence mid(5) and the decoding.
            // chopped(10) removes ".trashinfo", so data.trashinfo gives the key "data".
            for (const QByteArray &line : file.readAll().split('\n')) {
                if (line.startsWith("Path="))
                    result.insert(entry.chopped(10), QUrl::fromPercentEncoding(line.mid(5)));
            }
        }
        return result;
    }

    vh::test::TempDir m_data;
    vh::test::TempDir m_root;
    QByteArray m_saved;
};

TEST_F(Trash, MovesEveryItemAndRecordsWhereItCameFrom)
{
    m_root.write(u"data/switch/base.nsp"_s, "game");
    m_root.write(u"build/state.json"_s, "{}");
    m_root.write(u"elsewhere/data/other"_s, "same name, other place");
    m_root.write(u"logs/install.log"_s, "kept");
    // The first and third items are both called "data", which forces a name clash in the Trash.
    const QStringList items {
        m_root.file(u"data"_s), m_root.file(u"build"_s), m_root.file(u"elsewhere/data"_s)};

    EXPECT_EQ(vh::test::runTask(vh::platform::moveToTrash(items)), std::nullopt);

    for (const QString &item : items)
        EXPECT_FALSE(QFileInfo::exists(item)) << item.toStdString();
    // The log was not in the list, so it must stay although its neighbours went.
    EXPECT_TRUE(QFileInfo::exists(m_root.file(u"logs/install.log"_s)));
    QFile base(trashed(u"data/switch/base.nsp"_s));
    ASSERT_TRUE(base.open(QIODevice::ReadOnly));
    EXPECT_EQ(base.readAll(), "game");
    // Both folders named "data" are kept, each with its own origin.
    const QMap<QString, QString> recorded = origins();
    EXPECT_EQ(recorded.size(), 3);
    // Compared as sets, since the name that the second "data" gets in the Trash is not fixed. The
    // size check before it shows that no record replaced another.
    EXPECT_EQ(QSet<QString>(recorded.cbegin(), recorded.cend()), QSet<QString>(items.cbegin(), items.cend()));
}

TEST_F(Trash, StopsAtTheFirstItemThatCannotMove)
{
    m_root.write(u"first/file"_s, "1");
    m_root.write(u"third/file"_s, "3");
    // "second" was never created, so the failure falls between an item that has already moved and
    // one that still could.
    const auto error = vh::test::runTask(vh::platform::moveToTrash(
        {m_root.file(u"first"_s), m_root.file(u"second"_s), m_root.file(u"third"_s)}));

    EXPECT_EQ(error.value_or(QString()), u"“second” does not exist"_s);
    // Nothing is rolled back: the first item stays in the Trash, and the third is not touched.
    EXPECT_FALSE(QFileInfo::exists(m_root.file(u"first"_s)));
    EXPECT_TRUE(QFileInfo::exists(trashed(u"first/file"_s)));
    EXPECT_TRUE(QFileInfo::exists(m_root.file(u"third/file"_s)));
}

TEST_F(Trash, AnEmptyListSucceeds)
{
    // No items means no error, so a caller need not check for an empty list first.
    EXPECT_EQ(vh::test::runTask(vh::platform::moveToTrash({})), std::nullopt);
}

} // namespace
