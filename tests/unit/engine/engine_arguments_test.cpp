/*
 * Checks the exact argument list that Engine builds for a command, an input and an optional bundle
 * ID, without starting a process. Small helpers assemble the expected lists from shared pieces, so
 * a change in one piece shows in every case that uses it. A second test covers the equality of
 * Input values.
 */
#include <core/engine/engine.h>

#include <gtest/gtest.h>

namespace vh {
namespace {

using namespace Qt::StringLiterals;

// The URL is made from the text alone, so none of these paths has to exist.
QUrl dir(const QString &path)
{
    return QUrl::fromLocalFile(path);
}

Engine engine(std::optional<QString> bundleID = std::nullopt)
{
    return Engine(Paths(dir(u"/r/"_s)), dir(u"/r/releases/2/runtime/"_s), dir(u"/r/tools/3/"_s),
        dir(u"/r/Game.noindex/"_s), std::move(bundleID));
}

// -I isolates Python from its environment variables and the user's site packages, and -B stops it
// writing .pyc files.
const QStringList head {u"-I"_s, u"-B"_s, u"/r/releases/2/runtime/repo/vh/tools/install.py"_s};
// Folder URLs end in a slash but the arguments do not: /r/tools/3/ becomes /r/tools/3.
const QStringList packs {u"--runtime"_s, u"/r/releases/2/runtime"_s, u"--tools"_s, u"/r/tools/3"_s};
const QStringList appDir {u"--app-dir"_s, u"/r/Game.noindex"_s};

QStringList common(const QString &command)
{
    return head + QStringList {command, u"--root"_s, u"/r"_s, u"--json"_s};
}

TEST(EngineArguments, CommandTable)
{
    const auto twoPackages
        = Engine::Input::fromPackages({dir(u"/u/b.nsp"_s), dir(u"/u/a b.nsp"_s)}, dir(u"/u/prod.keys"_s));
    // The name with a space stays one list element, with no quoting.
    const QStringList gameItems {u"--game"_s, u"/u/b.nsp"_s, u"/u/a b.nsp"_s, u"--keys"_s, u"/u/prod.keys"_s};
    const QStringList id {u"--bundle-id"_s, u"org.example.game"_s};

    struct Case {
        QString command;
        Engine::Input input;
        std::optional<QString> bundleID;
        QStringList expected;
    };
    // Only install and repair take the bundle ID; check gets no app folder and revert no packs. An
    // unknown command such as "Install" gets just the common part and its input. An empty package
    // list still writes --game, followed directly by --keys.
    const Case cases[] = {
        {u"install"_s, twoPackages, {}, common(u"install"_s) + packs + appDir + gameItems},
        {u"install"_s, twoPackages, u"org.example.game"_s,
            common(u"install"_s) + packs + appDir + id + gameItems},
        {u"repair"_s, Engine::Input::nothing(), u"org.example.game"_s,
            common(u"repair"_s) + packs + appDir + id},
        {u"check"_s, Engine::Input::fromFolder(dir(u"/u/game/"_s)), u"org.example.game"_s,
            common(u"check"_s) + packs + QStringList {u"--from"_s, u"/u/game"_s}},
        {u"revert"_s, Engine::Input::nothing(), u"org.example.game"_s, common(u"revert"_s) + appDir},
        {u"Install"_s, twoPackages, u"org.example.game"_s, common(u"Install"_s) + gameItems},
        {u"install"_s, Engine::Input::fromPackages({}, dir(u"/u/prod.keys"_s)), {},
            common(u"install"_s) + packs + appDir
                + QStringList {u"--game"_s, u"--keys"_s, u"/u/prod.keys"_s}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(engine(c.bundleID).arguments(c.command, c.input), c.expected) << c.command.toStdString();
    EXPECT_EQ(engine().executable(), u"/r/tools/3/python/bin/python3"_s);
}

TEST(EngineArguments, InputEqualityIsByCaseAndPayload)
{
    const QUrl a = dir(u"/a"_s), b = dir(u"/b"_s), k = dir(u"/k"_s);
    using Input = Engine::Input;
    EXPECT_EQ(Input::fromPackages({a, b}, k), Input::fromPackages({a, b}, k));
    // The order of the packages is part of the value.
    EXPECT_NE(Input::fromPackages({a, b}, k), Input::fromPackages({b, a}, k));
    EXPECT_NE(Input::fromPackages({a}, k), Input::fromPackages({a}, b));
    EXPECT_EQ(Input::fromFolder(a), Input::fromFolder(a));
    EXPECT_NE(Input::fromFolder(a), Input::fromFolder(b));
    EXPECT_EQ(Input::nothing(), Input::nothing());
    EXPECT_NE(Input::nothing(), Input::fromFolder(a));
    // Both hold the same URL, so only the case tells them apart.
    EXPECT_NE(Input::fromPackages({}, a), Input::fromFolder(a));
}

} // namespace
} // namespace vh
