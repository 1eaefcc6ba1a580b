/*
 * Checks how a manifest is decoded, validated, encoded and turned into asset addresses, and how
 * versions, tags and upgrade offers are judged. Most manifest tests start from one small valid
 * document, decode it, change a field or two and look at the result. Two helpers turn a thrown
 * badManifest into its text, so tables can compare the exact reason for a refusal. The system
 * version test takes the running system as its reference, while the upgrade plan is tested on
 * plain values.
 */
#include "core/feed/feed.h"
#include "core/feed/manifest.h"
#include "core/storage/errors.h"
#include "platform/os_version.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <limits>

namespace vh {
namespace {

using namespace Qt::StringLiterals;

// Serves as both the runtime and the tools entry, so a test that needs the two to differ has to
// change one after decoding.
const QByteArray pack = R"({"name": "p.tar.gz", "version": "1", "sha256": "ab", "size": 5})";

QByteArray minimal(const QByteArray &extra = {})
{
    // The extra text lands between the tools entry and the closing brace, so it has to begin with
    // its own comma, as in `, "schema": "1"`.
    return R"({"version": "2.0.1", "build": 7, "runtime": )" + pack + R"(, "tools": )" + pack + extra + "}";
}

QString badManifestReason(const QByteArray &json)
{
    // Only the exception matters, so the decoded value is dropped. A document that decodes after
    // all is recorded as a failure, and the empty text returned then fails the caller's comparison
    // as well. An exception of another type is not caught here and fails the test.
    try {
        Manifest::decode(json);
    } catch (const LauncherError &error) {
        EXPECT_EQ(error.kind(), LauncherError::Kind::badManifest);
        return error.text();
    }
    ADD_FAILURE() << "decoded: " << json.constData();
    return {};
}

// The reason of the badManifest that validate() raises; empty when it passes.
QString validationFailure(const Manifest &manifest)
{
    try {
        manifest.validate();
        return {};
    } catch (const LauncherError &error) {
        EXPECT_EQ(error.kind(), LauncherError::Kind::badManifest);
        return error.text();
    }
}

TEST(Manifest, MinimalDocumentTakesEveryDefault)
{
    const Manifest m = Manifest::decode(minimal());
    EXPECT_EQ(m.schema, 1);
    EXPECT_EQ(m.version, u"2.0.1"_s);
    EXPECT_EQ(m.build, 7);
    // These texts have no "absent" state of their own: a missing key leaves them empty, unlike the
    // optional members checked below.
    EXPECT_TRUE(m.commit.isEmpty() && m.date.isEmpty() && m.notes.isEmpty());
    EXPECT_TRUE(m.chain.isEmpty() && m.product.isEmpty());
    EXPECT_EQ(m.macosMin, u"27.0"_s);
    EXPECT_FALSE(m.updateURL || m.teamID || m.launcher);
    // The missing url stays nullopt instead of becoming an empty text; assetURL() later takes that
    // as "next to the manifest".
    EXPECT_EQ(m.runtime, (Manifest::Asset {u"p.tar.gz"_s, std::nullopt, u"1"_s, u"ab"_s, 5}));
    EXPECT_TRUE(m.installable());
}

TEST(Manifest, OptionalFieldsOfTheWrongTypeAreAbsent)
{
    // A wrong type in an optional top-level key does not refuse the document; the key counts as
    // missing and its default applies. The launcher entry is dropped as a whole because its build
    // is a text, although its other fields are usable.
    const Manifest m = Manifest::decode(minimal(R"(, "commit": 1, "date": [], "notes": {}, "macos_min": 14,
        "update_url": 3, "chain": null, "product": true, "team_id": 9,
        "launcher": {"version": "1", "build": "x", "name": "L.zip", "sha256": "c", "size": 1},
        "unknown": "ignored")"));
    EXPECT_TRUE(m.commit.isEmpty() && m.date.isEmpty() && m.notes.isEmpty());
    EXPECT_TRUE(m.chain.isEmpty() && m.product.isEmpty());
    // The number 14 is not converted to a text; the same default applies as for a missing key.
    EXPECT_EQ(m.macosMin, u"27.0"_s);
    EXPECT_FALSE(m.updateURL || m.teamID || m.launcher);
}

TEST(Manifest, UndecodableDocumentsNameWhatIsWrong)
{
    struct Case {
        QByteArray json;
        QString reason;
    };
    // Several rows are wrong in more than one way and so fix the order of the checks: with build
    // 1.5 the packs are missing too, yet "build" is named. Fields inside a pack are reported with
    // a dotted path such as "runtime.size". A url of the wrong type within a pack is an error,
    // unlike the optional top-level keys, and so is a schema given as a text.
    const Case cases[] = {
        {R"({"build": 1, "runtime": )" + pack + R"(, "tools": )" + pack + "}",
            uR"(key "version" is missing)"_s},
        {R"({"version": 2, "build": 1})", uR"(key "version" is not a text)"_s},
        {R"({"version": "2", "build": 1.5})", uR"(key "build" is not an integer)"_s},
        {R"({"version": "2", "build": "7"})", uR"(key "build" is not an integer)"_s},
        {minimal(R"(, "schema": "1")"), uR"(key "schema" is not an integer)"_s},
        {R"({"version": "2", "build": 1, "tools": )" + pack + "}", uR"(key "runtime" is missing)"_s},
        {R"({"version": "2", "build": 1, "runtime": [], "tools": )" + pack + "}",
            uR"(key "runtime" is not an object)"_s},
        {R"({"version": "2", "build": 1, "runtime": {"name": "a", "version": "1", "sha256": "x"}, "tools": )"
                + pack + "}",
            uR"(key "runtime.size" is missing)"_s},
        {R"({"version": "2", "build": 1, "tools": {"name": "a", "url": 5, "version": "1", "sha256": "x", "size": 1},
            "runtime": )"
                + pack + "}",
            uR"(key "tools.url" is not a text)"_s},
        {"[1]", u"the document is not a JSON object"_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(badManifestReason(c.json), c.reason) << c.json.constData();
    // Only the start is compared, because the rest of the message describes the parse error and is
    // not fixed by this test.
    EXPECT_TRUE(badManifestReason("{\"version\": ").startsWith(u"not JSON: "_s));
}

TEST(Manifest, NewerSchemaMayLeaveOutThePacks)
{
    // With schema 2 neither the missing runtime nor the malformed tools entry is an error; both
    // become empty packs, and the manifest still decodes so that its launcher entry can be read.
    const Manifest m = Manifest::decode(R"({"schema": 2, "version": "3", "build": 9, "tools": {"name": 1},
        "launcher": {"version": "3.0", "build": 9, "name": "L.zip", "sha256": "c", "size": 10}})");
    EXPECT_EQ(m.schema, 2);
    EXPECT_TRUE(m.runtime.isEmpty());
    EXPECT_TRUE(m.tools.isEmpty());
    EXPECT_FALSE(m.installable());
    // ASSERT stops the test here, since the next line dereferences the optional.
    ASSERT_TRUE(m.launcher);
    // The entry has no "min_build", so 0 stands for no lower limit given.
    EXPECT_EQ(m.launcher->minBuild, 0);
    // Only the launcher's name is checked; the missing packs are not.
    EXPECT_NO_THROW(m.validate());
    // Works on a copy, so that the launcher name is the only difference from the manifest that has
    // just passed.
    Manifest unsafe = m;
    unsafe.launcher->name = u"../L.zip"_s;
    EXPECT_EQ(validationFailure(unsafe), u"unsafe launcher name \"../L.zip\""_s);
}

TEST(Manifest, EncodesInTheFixedKeyOrderAndDecodesBack)
{
    // The fields set below make their keys appear in the output. updateURL stays unset on purpose:
    // its key must then be left out altogether.
    Manifest m = Manifest::decode(minimal());
    // Quotes and a line break need escaping in JSON, so the round trip also covers the escapes.
    m.notes = u"line \"one\"\nline two"_s;
    m.launcher
        = Manifest::LauncherAsset {u"2.1"_s, 12, 10, u"L.zip"_s, u"https://h/L.zip"_s, u"ff"_s, 1LL << 40};
    m.teamID = u"TEAM000001"_s;
    m.runtime.url = u"https://h/r.tar.gz"_s;
    for (bool indented : {false, true}) {
        const QByteArray json = m.encode(indented);
        EXPECT_EQ(Manifest::decode(json), m);
        // indexOf() finds the first occurrence, which for "version" is the top-level key, as the
        // packs come later. A missing key gives -1, and after a key that was found this breaks the
        // rising order. The empty commit, date, chain and product therefore have to be written out
        // too.
        QList<qsizetype> positions;
        for (const char *key :
            {"\"schema\"", "\"version\"", "\"build\"", "\"commit\"", "\"date\"", "\"notes\"", "\"chain\"",
                "\"product\"", "\"runtime\"", "\"tools\"", "\"launcher\"", "\"macos_min\"", "\"team_id\""})
            positions.append(json.indexOf(key));
        EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end())) << json.constData();
        EXPECT_EQ(json.indexOf("update_url"), -1);
        // Inside an asset, "url" comes right after "name"; inside the launcher
        // entry "min_build" precedes "name".
        EXPECT_TRUE(json.contains(indented ? R"("name": "p.tar.gz",)"
                                             "\n"
                                             R"(        "url")"
                                           : R"({"name":"p.tar.gz","url":"https://h/r.tar.gz","version")"))
            << json.constData();
        // Searching with both quotes finds the name value and not the url, which also ends in
        // L.zip.
        EXPECT_LT(json.indexOf("min_build"), json.indexOf("\"L.zip\""));
    }
    // 1LL << 40 is 1099511627776, which does not fit 32 bits, so a size narrowed to int on the way
    // out or in would show here.
    EXPECT_EQ(Manifest::decode(m.encode()).launcher->size, 1LL << 40);
}

TEST(Manifest, ValidationRefusesUnsafeNames)
{
    const QString longest(200, u'a');
    const QString combining = QString(200, u'e').replace(u"e"_s, u"e\u0301"_s); // 200 perceived, 400 units
    struct Case {
        QString name;
        bool safe;
    };
    // The limit is 200 perceived characters, not code units: the accented name passes with 400
    // units, while 201 plain letters are refused. A leading dot, both kinds of slash, a colon and
    // a NUL inside the name are refused as well.
    const Case cases[] = {
        {u"runtime-1.tar.gz"_s, true},
        {longest, true},
        {combining, true},
        {longest + u'a', false},
        {u".hidden"_s, false},
        {u".."_s, false},
        {u"a/b"_s, false},
        {u"a\\b"_s, false},
        {u"a:b"_s, false},
        {u"a"_s + QChar(0) + u"b"_s, false},
    };
    for (const Case &c : cases) {
        Manifest m = Manifest::decode(minimal());
        m.runtime.name = c.name;
        // A safe name must give the empty reason. A refused one is quoted unchanged, and comparing
        // QStrings also covers the part after the NUL.
        EXPECT_EQ(validationFailure(m), c.safe ? QString() : u"unsafe runtime name \""_s + c.name + u'"')
            << c.name.toStdString();
    }
    // The empty name is refused too, which is why a missing pack could not pass the name check.
    EXPECT_FALSE(Manifest::isSafeName(QString()));
    // The checks run in order: runtime name, runtime version, tools name, tools version.
    Manifest m = Manifest::decode(minimal());
    m.tools.version = u"x/y"_s;
    EXPECT_EQ(validationFailure(m), u"unsafe tools version \"x/y\""_s);
    // The tools version is still bad at this point, but the runtime version is now reported: the
    // first failure ends the validation.
    m.runtime.version = u".v"_s;
    EXPECT_EQ(validationFailure(m), u"unsafe runtime version \".v\""_s);
}

TEST(Manifest, AssetAddresses)
{
    const QUrl https(u"https://example.org/o/r/releases/download/v1/manifest.json"_s);
    const QUrl local = QUrl::fromLocalFile(u"/srv/feed/manifest.json"_s);
    // Without a url of its own, the asset name replaces the last path segment of the manifest
    // address, for https and local feeds alike.
    EXPECT_EQ(Manifest::assetURL(u"p.tar.gz"_s, std::nullopt, https),
        QUrl(u"https://example.org/o/r/releases/download/v1/p.tar.gz"_s));
    EXPECT_EQ(Manifest::assetURL(u"p.tar.gz"_s, u"https://cdn.example.org/x"_s, https),
        QUrl(u"https://cdn.example.org/x"_s));
    EXPECT_EQ(
        Manifest::assetURL(u"p.tar.gz"_s, std::nullopt, local), QUrl::fromLocalFile(u"/srv/feed/p.tar.gz"_s));
    // An asset of a local feed may still live on an https host, and the scheme is matched without
    // regard to case.
    EXPECT_EQ(Manifest::assetURL(u"p.tar.gz"_s, u"HTTPS://cdn.example.org/x"_s, local).host(),
        u"cdn.example.org"_s);

    struct Refused {
        std::optional<QString> url;
        QUrl manifest;
        QString reason;
    };
    // A url is not resolved against the manifest, so the relative path is refused for lacking
    // https. The unparsable address is reported as a bad url before its scheme matters. In the
    // last row the asset takes over http from the manifest's own address and is refused for that.
    const Refused refused[] = {
        {u"http://example.org/p.tar.gz"_s, https, u"p.tar.gz is not served over https"_s},
        {u"file:///etc/passwd"_s, https, u"p.tar.gz is not served over https"_s},
        {u"relative/p.tar.gz"_s, https, u"p.tar.gz is not served over https"_s},
        {u"https://exa mple.org/%zz"_s, https, u"bad url https://exa mple.org/%zz"_s},
        {std::nullopt, QUrl(u"http://example.org/manifest.json"_s), u"p.tar.gz is not served over https"_s},
    };
    for (const Refused &r : refused) {
        try {
            Manifest::assetURL(u"p.tar.gz"_s, r.url, r.manifest);
            ADD_FAILURE() << "accepted " << r.url.value_or(u"-"_s).toStdString();
        } catch (const LauncherError &error) {
            // Compares the whole error, not only its text, with the one that badManifest() builds.
            EXPECT_EQ(error, LauncherError::badManifest(r.reason));
        }
    }
}

TEST(Manifest, RunsOnThisMacComparesWithTheRunningSystem)
{
    // The expectations are built from the running version, so the test holds on whatever system
    // runs it.
    const platform::OSVersion now = platform::currentOSVersion();
    ASSERT_GT(now.major, 0);
    auto runs = [](const QString &minimum) {
        Manifest m;
        m.macosMin = minimum;
        return m.runsOnThisMac();
    };
    const QString current = u"%1.%2.%3"_s.arg(now.major).arg(now.minor).arg(now.patch);
    EXPECT_TRUE(runs(current));
    // An empty minimum parses to 0.0.0, which is no limit at all.
    EXPECT_TRUE(runs(QString()));
    // Missing pieces count as 0: on a 27.1.2 system the minimum "27" means 27.0.0 and is met.
    EXPECT_TRUE(runs(QString::number(now.major)));
    EXPECT_TRUE(runs(QString::number(now.major) + u".x"_s)); // a piece that is not a number counts as 0
    EXPECT_FALSE(runs(QString::number(now.major + 1)));
    // One patch level above the running system is enough to refuse, so the comparison reaches the
    // third piece.
    EXPECT_FALSE(runs(u"%1.%2.%3"_s.arg(now.major).arg(now.minor).arg(now.patch + 1)));
}

TEST(Manifest, VersionPiecesAreDigitsOnlyAndNeverOverflow)
{
    constexpr int most = std::numeric_limits<int>::max();
    // An empty piece is skipped, whereas a piece that is no number keeps its place as 0. So
    // "6..1.2.9" gives 6, 1, 2, with the fourth piece dropped, but "6 .1" gives 0, 1, 0. The value
    // 18446744073709551616 is 2 to the 64th and would wrap to 0 in unsigned 64-bit arithmetic; it
    // has to stay at the largest int instead.
    const std::pair<QString, platform::OSVersion> cases[] = {
        {u"14"_s, {14, 0, 0}},
        {u"15.a"_s, {15, 0, 0}},
        {u""_s, {0, 0, 0}},
        {u"6..1.2.9"_s, {6, 1, 2}},
        // Spaces and signs make a piece no number.
        {u" 6.1"_s, {0, 1, 0}},
        {u"6 .1"_s, {0, 1, 0}},
        {u"+6.-1.+0"_s, {0, 0, 0}},
        {u"6.1\t"_s, {6, 0, 0}},
        // Digits of other scripts are no ASCII digits.
        {u"\u0666.1"_s, {0, 1, 0}},
        // Past int, and past 64 bits, a piece stays the largest value.
        {u"2147483647.2147483648"_s, {most, most, 0}},
        {u"99999999999999999999999999999999.18446744073709551616.7"_s, {most, most, 7}},
    };
    for (const auto &[text, expected] : cases)
        EXPECT_EQ(Manifest::parseVersion(text), expected) << text.toStdString();

    Manifest m;
    // An absurdly large minimum must refuse to run; had it wrapped to a small number, the check
    // would pass.
    m.macosMin = u"99999999999999999999999"_s;
    EXPECT_FALSE(m.runsOnThisMac());
    m.macosMin = u"-5"_s; // counts as 0, so it runs everywhere
    EXPECT_TRUE(m.runsOnThisMac());
}

TEST(Manifest, TagsAreJudgedInTheirComposedForm)
{
    const QString decomposed = u"versio"_s + QChar(u'n') + u"e"_s + QChar(0x0301); // e + combining acute
    // The composed form turns e plus accent into one letter, so the tag passes, although the mark
    // alone would not.
    EXPECT_TRUE(Manifest::isSafeTag(decomposed));
    EXPECT_TRUE(Manifest::isSafeTag(u"v2.0.1-rc_1"_s));
    // A combining mark with no composed form is no letter on its own.
    EXPECT_FALSE(Manifest::isSafeTag(u"x"_s + QChar(0x0333)));
    // The percent sign itself is refused, so an escaped slash cannot get through as part of a tag.
    for (const QString &bad : {u""_s, u"."_s, u".."_s, u"a b"_s, u"a/b"_s, u"a%2F"_s})
        EXPECT_FALSE(Manifest::isSafeTag(bad)) << bad.toStdString();
    // The feed keeps the tag as the host wrote it: the address must match.
    EXPECT_EQ(Feed::tag(u"/releases/tag/"_s + decomposed), decomposed);
}

TEST(UpgradePlan, OfferAndDefaultAction)
{
    struct Case {
        bool available;
        std::optional<int> build;
        std::optional<int> revertedFrom;
        bool hasTarget;
        bool damaged;
        bool offer, needs, play;
    };
    // An offer needs an available update whose build is above the reverted one: 801 passes against
    // 800, and 800 does not. A missing build counts as 0 and a missing reverted build as -1. In
    // these rows files are needed when an offer meets a missing or damaged target, and play is the
    // default unless there is an offer that needs no files.
    const Case cases[] = {
        {true, 800, 800, true, false, false, false, true},
        {true, 801, 800, true, false, true, false, false},
        {true, 801, 800, false, false, true, true, true},
        {true, 801, std::nullopt, true, true, true, true, true},
        {true, std::nullopt, std::nullopt, true, false, true, false, false}, // 0 > -1
        {true, std::nullopt, 0, true, false, false, false, true},
        {false, 900, std::nullopt, false, true, false, false, true},
    };
    for (const Case &c : cases) {
        const UpgradePlan plan(c.available, c.build, c.revertedFrom, c.hasTarget, c.damaged);
        // The -9 in a failure message marks a row without a build.
        EXPECT_EQ(plan.offerUpdate, c.offer) << c.build.value_or(-9);
        EXPECT_EQ(plan.needsFiles, c.needs) << c.build.value_or(-9);
        EXPECT_EQ(plan.playIsDefault(), c.play) << c.build.value_or(-9);
    }
    // When the second argument is true the text starts from 3 GB, and a false first argument adds
    // the copying note. With both false the 30 GB text stands without that note.
    EXPECT_EQ(UpgradePlan::spaceHint(true, true), u"About 3 GB free needed"_s);
    EXPECT_EQ(UpgradePlan::spaceHint(false, true),
        u"About 3 GB free, plus room to copy files from another volume"_s);
    EXPECT_EQ(UpgradePlan::spaceHint(false, false), u"About 30 GB free for packages"_s);
}

} // namespace
} // namespace vh
