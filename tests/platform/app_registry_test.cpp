/*
 * Registers small made-up application bundles and reads back the desktop entry that results. The
 * fixture points XDG_DATA_HOME at a temporary folder before each test and puts the old value back
 * afterwards, so the user's own entries stay untouched. The tests compare the entry's lines,
 * decode its Exec line through a real shell, register a second copy over the first, and expect a
 * std::system_error for input that would break the entry or its file name.
 */
#include "platform/app_registry.h"
#include "platform/property_list.h"
#include "support/temp_dir.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <system_error>

using namespace Qt::StringLiterals;

namespace {
// Points the user's data folder at a fresh folder for one test.
class AppRegistry : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The old value has to be read before the next line overwrites it, as TearDown() restores
        // it from here.
        m_saved = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", m_data.path().toUtf8());
    }
    void TearDown() override { qputenv("XDG_DATA_HOME", m_saved); }

    // Only the folders and the Info.plist are made; the executable is named there but never
    // created. The returned path is the bundle's own, which is what registerApplication() takes.
    QString makeBundle(const QString &relative, const QString &identifier = u"org.example.launcher"_s)
    {
        m_bundles.mkdir(relative + u"/Contents/MacOS"_s);
        vh::platform::writePropertyList(m_bundles.file(relative + u"/Contents/Info.plist"_s),
            {{u"CFBundleIdentifier"_s, identifier}, {u"CFBundleExecutable"_s, u"VarnholdLauncher"_s},
                {u"CFBundleName"_s, u"Varnhold Launcher"_s}});
        return m_bundles.file(relative);
    }

    // A file that cannot be opened reads as an empty string, so the expectations on its content
    // fail.
    static QString read(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    // The program an Exec line starts, read back the way a desktop does: the
    // string escapes first, then the quoting, which follows the shell's
    // double-quote rules, so the shell itself undoes it.
    static QString execProgram(const QString &entry)
    {
        // With MultilineOption, ^ and $ match at each line and not only at the ends of the entry.
        // The line has to end in %u, the place where the desktop puts the URL.
        const auto match
            = QRegularExpression(u"^Exec=(.*) %u$"_s, QRegularExpression::MultilineOption).match(entry);
        if (!match.hasMatch())
            return u"<no Exec line>"_s;
        QString quoted = match.captured(1);
        // One backslash in the path is four in the file: quoting doubles it and the string escapes
        // double it again. This step turns four into two, and the shell turns two into one.
        quoted.replace(u"\\\\"_s, u"\\"_s);
        quoted.replace(u"%%"_s, u"%"_s);
        QProcess shell;
        // The '%s' format prints the word as it is and adds no newline. Had "$HOME" or the
        // backticks not been escaped, the shell would expand them here and the result would differ
        // from the path.
        shell.start(u"sh"_s, {u"-c"_s, u"printf '%s' "_s + quoted});
        shell.waitForFinished();
        return QString::fromUtf8(shell.readAllStandardOutput());
    }

    vh::test::TempDir m_data;
    vh::test::TempDir m_bundles;
    QByteArray m_saved;
};
} // namespace

TEST_F(AppRegistry, WritesADesktopEntryForTheBundleAndItsScheme)
{
    // Quotes, "$", "`", "%" and a backslash must all survive into the Exec line.
    const QString bundle = makeBundle(u"odd \"name\" $HOME `x` 100% back\\slash/Varnhold Launcher.app"_s);
    const QString path = vh::platform::registerApplication(bundle, u"varnhold-launcher"_s);
    // The file is named after the bundle's identifier, not after its folder or display name.
    EXPECT_EQ(path, m_data.file(u"applications/org.example.launcher.desktop"_s));
    const QString entry = read(path);
    EXPECT_TRUE(entry.startsWith(u"[Desktop Entry]\n"_s));
    EXPECT_TRUE(entry.contains(u"\nType=Application\n"_s));
    EXPECT_TRUE(entry.contains(u"\nName=Varnhold Launcher\n"_s));
    EXPECT_TRUE(entry.contains(u"\nMimeType=x-scheme-handler/varnhold-launcher;\n"_s));
    // The desktop matches the window (whose class is the identifier) to it.
    EXPECT_TRUE(entry.contains(u"\nStartupWMClass=org.example.launcher\n"_s));
    EXPECT_TRUE(entry.contains(u"\nIcon=org.example.launcher\n"_s));
    EXPECT_EQ(execProgram(entry), bundle + u"/Contents/MacOS/VarnholdLauncher"_s);

    // The desktop's own validator accepts the entry, odd characters and all.
    QProcess validate;
    // The tool may be missing, in which case the test is skipped at this point; the expectations
    // above have been checked by then.
    validate.start(u"desktop-file-validate"_s, {path});
    if (!validate.waitForStarted())
        GTEST_SKIP() << "desktop-file-validate is not installed";
    validate.waitForFinished();
    EXPECT_EQ(validate.exitCode(), 0) << validate.readAllStandardOutput().toStdString();
}

TEST_F(AppRegistry, RegisteringAgainPointsAtTheNewCopy)
{
    // Both bundles have the same identifier and so share one entry file, in which the second call
    // must replace the path of the first.
    vh::platform::registerApplication(makeBundle(u"old/Varnhold Launcher.app"_s), u"vh"_s);
    const QString fresh = makeBundle(u"new/Varnhold Launcher.app"_s);
    const QString path = vh::platform::registerApplication(fresh, u"vh"_s);
    EXPECT_EQ(execProgram(read(path)), fresh + u"/Contents/MacOS/VarnholdLauncher"_s);
}

TEST_F(AppRegistry, RefusesWhatCannotBeWrittenSafely)
{
    const QString noPlist = m_bundles.mkdir(u"Empty.app"_s);
    EXPECT_THROW(vh::platform::registerApplication(noPlist, u"vh"_s), std::system_error);
    const QString bundle = makeBundle(u"A.app"_s);
    // A newline in the scheme would end the MimeType line and start an Exec line of the caller's
    // choosing.
    EXPECT_THROW(vh::platform::registerApplication(bundle, u"vh\nExec=evil"_s), std::system_error);
    // The identifier becomes the file name, so "../" in it would lead out of the applications
    // folder.
    const QString badId = makeBundle(u"B.app"_s, u"../../escape"_s);
    EXPECT_THROW(vh::platform::registerApplication(badId, u"vh"_s), std::system_error);
    const QString newline = makeBundle(u"line\nbreak/C.app"_s);
    EXPECT_THROW(vh::platform::registerApplication(newline, u"vh"_s), std::system_error);
    // The refusals must come before anything is written: no entry may be left under the identifier
    // that the other bundles use.
    EXPECT_FALSE(QFile::exists(m_data.file(u"applications/org.example.launcher.desktop"_s)));
}
