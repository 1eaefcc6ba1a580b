// The launcher's window as a screen reader meets it: a client of the
// accessibility bus (a separate process, the way assistive technology runs)
// reads the window's accessible tree while the window runs here on a virtual
// display. For each sample state of preview mode the words it reads are held
// against the texts the window's views show at that moment, and every control
// must have a role and a name. Then an install of the demo release is driven
// with key presses alone, through the display's XTest extension, and followed
// through what the client reads.
//
// Runs inside tests/a11y/a11y_session.py, which starts the buses and the
// display.

#include "../ui/launcher_window.h"
#include "VarnholdLauncher/graphics_backend.h"
#include "VarnholdLauncher/model/steps_model.h"
#include "model/model_fixture.h"
#include "platform/event_loop.h"

#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextDocumentFragment>
#include <QtTest>

#include <map>
#include <memory>

using namespace Qt::StringLiterals;
using namespace vh;
using namespace vh::test;

namespace {

// The roles a user acts on: each needs a name to be told apart.
const QStringList controlRoles = {u"push button"_s, u"toggle button"_s, u"check box"_s, u"radio button"_s,
    u"link"_s, u"menu"_s, u"menu item"_s, u"list item"_s, u"progress bar"_s, u"combo box"_s, u"page tab"_s};

struct Node {
    QString role;
    QString name;
    QString description;
    QString text;
    QStringList states;
    QJsonArray value;
    int parent = -1;
    // What is hidden is not read out, as a screen reader skips it.
    bool showing() const { return states.contains(u"showing"_s); }
};

// The client of the accessibility bus, one process for the whole test.
class Reader {
public:
    bool start()
    {
        m_process.setProgram(QStringLiteral(VH_SYSTEM_PYTHON3));
        m_process.setArguments({QStringLiteral(VH_A11Y_DIR "/atspi_reader.py")});
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start();
        return m_process.waitForStarted(10'000);
    }
    ~Reader()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
    }

    // One command and its answer; the event loop keeps running meanwhile, so
    // that the window answers the client's questions.
    QByteArray ask(const QByteArray &command, int milliseconds = 60'000)
    {
        m_process.write(command + '\n');
        const bool answered = QTest::qWaitFor(
            [&] { return m_process.canReadLine() || m_process.state() == QProcess::NotRunning; },
            milliseconds);
        if (!answered || !m_process.canReadLine())
            return {};
        return m_process.readLine().trimmed();
    }

    QList<Node> tree(QString *error)
    {
        const QByteArray answer = ask("tree " + QByteArray::number(QCoreApplication::applicationPid()));
        const QJsonObject object = QJsonDocument::fromJson(answer).object();
        QList<Node> nodes;
        if (object.contains(u"error"_s) || answer.isEmpty()) {
            *error = answer.isEmpty() ? u"no answer from the client"_s : object.value(u"error"_s).toString();
            return nodes;
        }
        for (const QJsonValue &value : object.value(u"nodes"_s).toArray()) {
            const QJsonObject n = value.toObject();
            QStringList states;
            for (const QJsonValue &s : n.value(u"states"_s).toArray())
                states.append(s.toString());
            nodes.append({n.value(u"role"_s).toString(), n.value(u"name"_s).toString(),
                n.value(u"description"_s).toString(), n.value(u"text"_s).toString(), states,
                n.value(u"value"_s).toArray(), n.value(u"parent"_s).toInt(-1)});
        }
        return nodes;
    }

    bool keys(const QByteArray &keys) { return ask("key " + keys) == "ok"; }

    // The notices announced since the last call.
    QStringList heard()
    {
        QStringList out;
        for (const QJsonValue &text : QJsonDocument::fromJson(ask("heard")).array())
            out.append(text.toString());
        return out;
    }

private:
    QProcess m_process;
};

QString plain(const QQuickItem *item)
{
    const QString text = item->property("text").toString();
    // Rich and styled texts are shown without their markup.
    const int format = item->property("textFormat").toInt();
    if (format == 1 /* RichText */ || format == 4 /* MarkdownText */
        || (format == 2 /* AutoText */ && Qt::mightBeRichText(text)) || format == 3 /* StyledText */)
        return QTextDocumentFragment::fromHtml(text).toPlainText();
    return text;
}

bool drawnInvisible(const QQuickItem *item)
{
    return !item->isVisible() || item->opacity() <= 0.0 || item->width() <= 0 || item->height() <= 0;
}

// The texts the window shows now: every visible text item's text.
void shownTexts(QQuickItem *item, QStringList &out)
{
    if (drawnInvisible(item) && item->childItems().isEmpty())
        return;
    if (!item->isVisible() || item->opacity() <= 0.0)
        return;
    // A text laid out in cells (its digits at one width) shows one text.
    if (QByteArray(item->metaObject()->className()).startsWith("TabularText")) {
        const QString text = item->property("text").toString().simplified();
        if (!text.isEmpty() && item->width() > 0 && item->height() > 0)
            out.append(text);
        return;
    }
    if (item->inherits("QQuickText") || item->inherits("QQuickTextEdit")
        || item->inherits("QQuickTextInput")) {
        const QString text = plain(item).simplified();
        if (!text.isEmpty() && item->width() > 0 && item->height() > 0)
            out.append(text);
    }
    for (QQuickItem *child : item->childItems())
        shownTexts(child, out);
}

QStringList words(const QString &text)
{
    QStringList out;
    QString word;
    for (const QChar c : text) {
        if (c.isLetterOrNumber()) {
            word.append(c.toLower());
        } else if (!word.isEmpty()) {
            out.append(word);
            word.clear();
        }
    }
    if (!word.isEmpty())
        out.append(word);
    return out;
}

// The tree as the client read it, one line a node, for a failure's log.
QString describeTree(const QList<Node> &nodes)
{
    QString out;
    for (const Node &node : nodes) {
        int depth = 0;
        for (int up = node.parent; up >= 0 && up < nodes.size() && depth < 40; up = nodes[up].parent)
            ++depth;
        out += QString(depth * 2, u' ') + (node.showing() ? u"["_s : u"(hidden) ["_s) + node.role + u"] "_s
            + node.name;
        if (!node.description.isEmpty())
            out += u" — "_s + node.description;
        if (!node.text.isEmpty() && node.text != node.name)
            out += u" «"_s + node.text + u'»';
        if (!node.value.isEmpty())
            out += u" value="_s + QString::number(node.value.at(0).toDouble());
        out += u'\n';
    }
    return out;
}

QString spoken(const Node &node)
{
    return (node.name + u' ' + node.description + u' ' + node.text).simplified();
}

// The share of the shown words the client reads, counting each word as
// often as it shows.
double wordShare(const QStringList &shown, const QList<Node> &nodes)
{
    std::map<QString, int> wanted;
    std::map<QString, int> read;
    for (const QString &text : shown)
        for (const QString &w : words(text))
            ++wanted[w];
    for (const Node &node : nodes)
        if (node.showing())
            for (const QString &w : words(spoken(node)))
                ++read[w];
    int total = 0;
    int found = 0;
    for (const auto &[w, count] : wanted) {
        total += count;
        found += std::min(count, read[w]);
    }
    return total ? double(found) / total : 1.0;
}

// Whether `part`'s words come, in order, in `whole`'s words.
bool readsWithin(const QStringList &part, const QStringList &whole)
{
    if (part.isEmpty())
        return true;
    for (qsizetype at = 0; at + part.size() <= whole.size(); ++at)
        if (std::equal(part.begin(), part.end(), whole.begin() + at))
            return true;
    return false;
}

const Node *readingOf(const QString &text, const QList<Node> &nodes)
{
    const QStringList wanted = words(text);
    for (const Node &node : nodes)
        if (node.showing() && readsWithin(wanted, words(spoken(node))))
            return &node;
    return nullptr;
}

// Each shown text that has words is read whole by one node.
QStringList unreadTexts(const QStringList &texts, const QList<Node> &nodes)
{
    QStringList out;
    for (const QString &text : texts)
        if (!words(text).isEmpty() && !readingOf(text, nodes))
            out.append(u"not read: "_s + text);
    return out;
}

QStringList unnamedControls(const QList<Node> &nodes)
{
    QStringList out;
    for (const Node &node : nodes)
        if (node.showing() && controlRoles.contains(node.role) && node.name.trimmed().isEmpty())
            out.append(u"a %1 without a name"_s.arg(node.role));
    return out;
}

QList<const Node *> childrenOf(const QList<Node> &nodes, const Node &parent)
{
    QList<const Node *> out;
    const int index = int(&parent - nodes.constData());
    for (const Node &node : nodes)
        if (node.parent == index && node.showing())
            out.append(&node);
    return out;
}

// One menu bar, whose entries are menu items that open their menus.
QStringList menuProblems(const QList<Node> &nodes)
{
    QStringList out;
    QList<const Node *> bars;
    for (const Node &node : nodes)
        if (node.showing() && node.role == u"menu bar"_s)
            bars.append(&node);
    if (bars.size() != 1)
        return {u"%1 menu bars instead of one"_s.arg(bars.size())};
    const QList<const Node *> menus = childrenOf(nodes, *bars.first());
    if (menus.isEmpty())
        out.append(u"the menu bar has no menus"_s);
    for (const Node *menu : menus)
        if (menu->role != u"menu item"_s && menu->role != u"menu"_s)
            out.append(u"the menu bar holds a %1 \"%2\""_s.arg(menu->role, menu->name));
    return out;
}

// What a step row says of its state.
QString stateWords(const StepRow &row)
{
    switch (row.state) {
    case StepRow::State::running:
        return row.total > 0 ? u"running, %1 of %2"_s.arg(row.done).arg(row.total) : u"running"_s;
    case StepRow::State::done:
        return u"done"_s;
    case StepRow::State::kept:
        return u"up to date"_s;
    case StepRow::State::failed:
        return u"failed"_s;
    case StepRow::State::waiting:
        break;
    }
    return u"waiting"_s;
}

// The steps as a list whose items say each row's title and state, in the
// model's order, and the overall progress bar with the model's value.
QStringList stepProblems(const LauncherModel &model, const QList<Node> &nodes)
{
    QStringList out;
    const Node *list = nullptr;
    for (const Node &node : nodes)
        if (node.showing() && node.role == u"list"_s && !childrenOf(nodes, node).isEmpty())
            list = &node;
    if (!list)
        return {u"no list of steps"_s};
    const QList<const Node *> items = childrenOf(nodes, *list);
    const QList<StepRow> &rows = model.stepRows();
    if (items.size() != rows.size())
        out.append(u"the list has %1 items for %2 steps"_s.arg(items.size()).arg(rows.size()));
    for (qsizetype i = 0; i < std::min(items.size(), rows.size()); ++i) {
        const QString said = spoken(*items[i]);
        if (items[i]->role != u"list item"_s || !said.startsWith(rows[i].title)
            || !said.contains(stateWords(rows[i])))
            out.append(u"step %1 reads [%2] \"%3\", not its title and \"%4\""_s.arg(
                rows[i].id, items[i]->role, said, stateWords(rows[i])));
    }
    const Node *bar = nullptr;
    for (const Node &node : nodes)
        if (node.showing() && node.role == u"progress bar"_s)
            bar = &node;
    if (!bar || bar->value.size() != 3) {
        out.append(u"no progress bar with a value"_s);
    } else {
        const double value = bar->value.at(0).toDouble();
        const double low = bar->value.at(1).toDouble();
        const double high = bar->value.at(2).toDouble();
        const double share = high > low ? (value - low) / (high - low) : -1;
        if (std::abs(share - model.overallProgress()) > 0.01)
            out.append(
                u"the progress bar reads %1 in %2..%3, the job is at %4"_s.arg(value).arg(low).arg(high).arg(
                    model.overallProgress()));
    }
    return out;
}

bool within(const QList<Node> &nodes, const Node &node, const Node &ancestor)
{
    const int target = int(&ancestor - nodes.constData());
    int depth = 0;
    for (int up = node.parent; up >= 0 && up < nodes.size() && depth < 60; up = nodes[up].parent, ++depth)
        if (up == target)
            return true;
    return false;
}

// A dialog named by its title that says its message and has a default button.
QStringList dialogProblems(LauncherWindow &shown, const QString &objectName, const QList<Node> &nodes)
{
    const QObject *dialog = shown.object(objectName);
    if (!dialog)
        return {u"no %1 in the window"_s.arg(objectName)};
    const QString title = dialog->property("title").toString();
    const QStringList message = words(dialog->property("message").toString());
    for (const Node &node : nodes) {
        if (!node.showing() || node.role != u"dialog"_s || node.name != title)
            continue;
        bool says = false;
        bool hasDefault = false;
        for (const Node &inside : nodes) {
            if (!inside.showing() || !within(nodes, inside, node))
                continue;
            says = says || readsWithin(message, words(spoken(inside)));
            hasDefault
                = hasDefault || (inside.role == u"push button"_s && inside.states.contains(u"is default"_s));
        }
        QStringList out;
        if (!says)
            out.append(u"the dialog does not say its message"_s);
        if (!hasDefault)
            out.append(u"the dialog has no default button"_s);
        return out;
    }
    return {u"no dialog named \"%1\""_s.arg(title)};
}

} // namespace

class ScreenReaderTest : public QObject {
    Q_OBJECT

    Reader m_reader;
    QTemporaryDir m_settings;

    // The client's tree once the window is on the bus with its page.
    QList<Node> settledTree(const QString &mustRead)
    {
        QList<Node> nodes;
        QString error;
        const bool read = QTest::qWaitFor(
            [&] {
                nodes = m_reader.tree(&error);
                for (const Node &node : nodes)
                    if (spoken(node).contains(mustRead))
                        return true;
                return false;
            },
            60'000);
        if (!read)
            qWarning() << "the client did not read" << mustRead << error;
        return nodes;
    }

    // An application's accessibility bridge sends only the events some
    // client has asked for, which it learns from the registry; a bridge that
    // starts as the client registers can miss the news and send nothing, and
    // every focus move and notice would then go unheard. A small window's
    // notice is changed until the client hears it, the client asking for its
    // events again while it does not.
    bool eventsReachTheClient()
    {
        // The probe is the first window: it draws as the launcher's will.
        vh::chooseGraphicsBackend();
        QQmlEngine engine;
        QQmlComponent component(&engine);
        component.setData("import QtQuick\n"
                          "Window { visible: true; width: 40; height: 40\n"
                          "  property string message\n"
                          "  Item { width: 1; height: 1; Accessible.role: Accessible.Notification;"
                          " Accessible.name: message } }\n",
            QUrl());
        std::unique_ptr<QObject> probe(component.create());
        if (!probe)
            return false;
        for (int round = 0; round < 60; ++round) {
            const QString message = u"probe %1"_s.arg(round);
            probe->setProperty("message", message);
            const bool heard = QTest::qWaitFor(
                [&] {
                    for (const QString &notice : m_reader.heard())
                        if (notice == message)
                            return true;
                    return false;
                },
                1000);
            if (heard)
                return true;
            m_reader.ask("listen");
        }
        return false;
    }

private slots:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY") || qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            QSKIP("needs the session of a11y_session.py");
        QVERIFY(m_reader.start());
        QVERIFY2(eventsReachTheClient(), "the client hears no event of this application");
    }

    void init()
    {
        qunsetenv("VH_LAUNCHER_AUTORUN");
        qunsetenv("VH_LAUNCHER_PREVIEW_SIZE");
        qputenv("VH_LAUNCHER_FEED", "https://127.0.0.1:9/manifest.json");
    }

    void previewStatesReadAsShown_data()
    {
        QTest::addColumn<QString>("preview");
        for (const char *state : {"working", "stopping", "home", "current", "reverted", "game", "empty",
                 "offline", "continue", "damaged", "failed", "setup"})
            QTest::newRow(state) << QString::fromLatin1(state);
    }

    void previewStatesReadAsShown()
    {
        QFETCH(QString, preview);
        QTemporaryDir root;
        qputenv("VH_LAUNCHER_ROOT", root.path().toUtf8());
        qputenv("VH_LAUNCHER_PREVIEW", preview.toUtf8());
        LauncherWindow shown(m_settings.filePath(u"defaults.ini"_s));
        QVERIFY(shown.ready());
        const QString primary = shown.text(u"primaryButton"_s);
        const QList<Node> nodes = settledTree(primary);
        QVERIFY2(!nodes.isEmpty(), "the client never read the window");

        QStringList texts;
        shownTexts(shown.window()->contentItem(), texts);
        QVERIFY(!texts.isEmpty());
        const double share = wordShare(texts, nodes);
        qInfo().noquote() << u"A11Y-FIGURE %1 %2 %"_s.arg(preview, -10).arg(share * 100, 0, 'f', 1);

        QStringList problems = unreadTexts(texts, nodes);
        problems += unnamedControls(nodes);
        problems += menuProblems(nodes);
        if (shown.model().phase() == Phase::working())
            problems += stepProblems(shown.model(), nodes);
        if (shown.model().quitGamePrompt())
            problems += dialogProblems(shown, u"quitGameDialog"_s, nodes);
        if (!problems.isEmpty())
            for (const QString &line : describeTree(nodes).split(u'\n'))
                qInfo().noquote() << line;
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u'\n')));
    }

    // From the setup page to the installed game with key presses alone:
    // each file chosen in the panel and its verdict heard, Install pressed,
    // the steps and the bar read while the job runs, and the job's end heard
    // through the client. Everything waits on what the client reads or the
    // window shows, never on time.
    void installsWithTheKeyboardAlone()
    {
        // Long enough steps (13 weights of 1.5 s) for the client to read the
        // running job even when a tree read takes seconds.
        ModelRig rig(demoRelease, 1.5);
        qputenv("VH_LAUNCHER_FILES_FOLDER", QFileInfo(demoGame).absoluteFilePath().toUtf8());
        LauncherWindow shown(m_settings.filePath(u"keyboard.ini"_s));
        QVERIFY(shown.ready());
        shown.window()->requestActivate();
        QTRY_VERIFY_WITH_TIMEOUT(shown.window()->isActive(), 10'000);
        LauncherModel &model = shown.model();
        QTRY_COMPARE_WITH_TIMEOUT(model.phase(), Phase::welcome(), 30'000);

        // The page puts the keyboard on the first file to give, and says itself.
        QVERIFY(focusComesTo(u"Choose Base game"_s));
        QVERIFY(hears(shown.text(u"actionTitle"_s)));

        const QList<std::pair<Slot, QUrl>> files
            = {{Slot::base, demoBase()}, {Slot::update, demoUpdate()}, {Slot::keys, demoKeys()}};
        for (const auto &[slot, file] : files) {
            // The row's own button, as the row names it.
            const QString title = shown.item(u"row_"_s + vh::slotName(slot))->property("title").toString();
            if (slot != Slot::base)
                QVERIFY(tabTo(u"Choose "_s + title, 6));
            QVERIFY(m_reader.keys("space"));
            QVERIFY(pickInPanel(shown, file));
            QTRY_COMPARE_WITH_TIMEOUT(model.url(slot), std::optional(file), 30'000);
            // The panel gives the keyboard back to the row it was opened from.
            QVERIFY(focusComesTo(u"Change "_s + title));
            // Its check's verdict is said as it arrives.
            QTRY_VERIFY_WITH_TIMEOUT(!model.isChecking(slot), 60'000);
            const QString verdict = model.property("verdicts")
                                        .toMap()
                                        .value(vh::slotName(slot))
                                        .toMap()
                                        .value(u"text"_s)
                                        .toString();
            QVERIFY(!verdict.isEmpty());
            QVERIFY(hears(title + u": "_s + verdict));
        }

        QVERIFY(tabTo(u"Install"_s, 12));
        // From here on only what the job says counts.
        m_heard += m_reader.heard();
        m_heard.clear();
        QVERIFY(m_reader.keys("space"));
        QTRY_VERIFY_WITH_TIMEOUT(model.jobRunning(), 30'000);
        // The page says what runs, and the keyboard is on Stop.
        QVERIFY(hears(model.working()));
        QVERIFY(focusComesTo(shown.text(u"primaryButton"_s)));

        // While it runs, the client reads the steps as a list and the bar
        // with a value inside its range.
        QString error;
        QStringList problems = {u"the job ended before the client read it"_s};
        bool readRunning = false;
        const bool settled = QTest::qWaitFor(
            [&] {
                const bool running = model.jobRunning();
                const QList<Node> nodes = m_reader.tree(&error);
                if (!running)
                    return true;
                problems = runningProblems(nodes);
                readRunning = problems.isEmpty();
                return readRunning;
            },
            120'000);
        QVERIFY2(settled && readRunning, qPrintable(problems.join(u'\n')));

        QTRY_VERIFY_WITH_TIMEOUT(!model.jobRunning(), 300'000);
        QCOMPARE(model.phase(), Phase::home());
        // The end is heard, and the keyboard is on the page's main button.
        QVERIFY(hears(u"ended"_s));
        QVERIFY(hears(shown.text(u"actionTitle"_s)));
        QVERIFY(focusComesTo(shown.text(u"primaryButton"_s)));
    }

private:
    // What is wrong with a running job as read: no list of steps with
    // items, or no progress bar with a value inside its range.
    static QStringList runningProblems(const QList<Node> &nodes)
    {
        QStringList out;
        bool steps = false;
        for (const Node &node : nodes)
            if (node.showing() && node.role == u"list"_s && node.name == u"Steps"_s)
                for (const Node *item : childrenOf(nodes, node))
                    steps = steps || (item->role == u"list item"_s && !item->name.isEmpty());
        if (!steps)
            out.append(u"no list of steps with items"_s);
        bool bar = false;
        for (const Node &node : nodes)
            if (node.showing() && node.role == u"progress bar"_s && node.value.size() == 3) {
                const double value = node.value.at(0).toDouble();
                bar = bar
                    || (node.value.at(1).toDouble() <= value && value <= node.value.at(2).toDouble()
                        && node.value.at(1).toDouble() < node.value.at(2).toDouble());
            }
        if (!bar)
            out.append(u"no progress bar with a value in its range"_s);
        return out;
    }

    // The control the client last heard the focus go to.
    struct Focus {
        int seq = -1;
        QString role;
        QString name;
    };
    Focus focus()
    {
        const QJsonObject object = QJsonDocument::fromJson(m_reader.ask("focus")).object();
        return {object.value(u"seq"_s).toInt(-1), object.value(u"role"_s).toString(),
            object.value(u"name"_s).toString()};
    }

    // Waits until the client follows the focus to a control named `name`,
    // as a screen reader does: from the focus events, which arrive in order.
    bool focusComesTo(const QString &name)
    {
        Focus last;
        const bool came = QTest::qWaitFor(
            [&] {
                last = focus();
                return last.name == name;
            },
            60'000);
        if (!came)
            qWarning().noquote() << u"the focus is on [%1] \"%2\", not \"%3\""_s.arg(
                last.role, last.name, name);
        return came;
    }

    // Presses Tab until the focus is on a button whose name starts with
    // `prefix`, at most `presses` times; each press waits until the client
    // hears the focus move.
    bool tabTo(const QString &prefix, int presses)
    {
        Focus now = focus();
        for (int i = 0;; ++i) {
            if (now.role == u"push button"_s && now.name.startsWith(prefix))
                return true;
            if (i == presses || !m_reader.keys("Tab"))
                break;
            const int before = now.seq;
            if (!QTest::qWaitFor(
                    [&] {
                        now = focus();
                        return now.seq > before;
                    },
                    60'000))
                break;
        }
        qWarning().noquote() << u"Tab never reached \"%1\"; the focus is on [%2] \"%3\""_s.arg(
            prefix, now.role, now.name);
        return false;
    }

    // Waits until a notice that says `text` is heard.
    bool hears(const QString &text)
    {
        const auto found = [&] {
            for (const QString &notice : m_heard)
                if (notice.contains(text))
                    return true;
            return false;
        };
        const bool heard = QTest::qWaitFor(
            [&] {
                m_heard += m_reader.heard();
                return found();
            },
            60'000);
        if (!heard)
            qWarning().noquote() << u"not heard: \"%1\"; heard: %2"_s.arg(text, m_heard.join(u" | "_s));
        return heard;
    }
    QStringList m_heard;

    // In the open panel, once its folder is read and its list has the
    // keyboard, moves down the list with the arrow key to `file` (nothing is
    // selected until the first press) and takes it with Return. Each press
    // waits for the selection to move by one, however long the window takes
    // to answer; where the file is in the list is read from the list itself,
    // which fills after the panel opens.
    bool pickInPanel(LauncherWindow &shown, const QUrl &file)
    {
        QQuickItem *list = nullptr;
        QObject *entries = nullptr;
        int target = -1;
        const bool loaded = QTest::qWaitFor(
            [&] {
                list = shown.item(u"entries"_s);
                if (!list || !list->isVisible())
                    return false;
                entries = list->property("model").value<QObject *>();
                if (!entries || !list->hasActiveFocus())
                    return false;
                const int count = entries->property("count").toInt();
                for (int i = 0; i < count; ++i) {
                    QVariant url;
                    QMetaObject::invokeMethod(entries, "get", Q_RETURN_ARG(QVariant, url), Q_ARG(int, i),
                        Q_ARG(QString, u"fileUrl"_s));
                    if (url.toUrl() == file) {
                        target = i;
                        return true;
                    }
                }
                return false;
            },
            60'000);
        if (!loaded) {
            qWarning() << "the panel's list never showed" << file << "with the keyboard on it";
            return false;
        }
        for (int at = list->property("currentIndex").toInt(); at < target; ++at) {
            if (!m_reader.keys("Down"))
                return false;
            if (!QTest::qWaitFor([&] { return list->property("currentIndex").toInt() == at + 1; }, 60'000)) {
                qWarning() << "Down did not move the panel's selection past" << at;
                return false;
            }
        }
        if (list->property("currentIndex").toInt() != target) {
            qWarning() << "the panel's selection is at" << list->property("currentIndex") << "not" << target;
            return false;
        }
        // The entry is read as the file it is.
        const QString name = QFileInfo(file.toLocalFile()).fileName();
        if (!focusOrSelectionReads(name))
            return false;
        return m_reader.keys("Return");
    }

    // The client reads the selected entry of the panel's list by its name
    // and kind.
    bool focusOrSelectionReads(const QString &fileName)
    {
        QString error;
        const QString kind
            = fileName.contains(u'.') ? fileName.section(u'.', -1).toLower() + u" file"_s : u"file"_s;
        const QString wanted = fileName + u", "_s + kind;
        QStringList seen;
        const bool read = QTest::qWaitFor(
            [&] {
                seen.clear();
                for (const Node &node : m_reader.tree(&error))
                    if (node.showing() && node.role == u"list item"_s
                        && node.states.contains(u"selected"_s)) {
                        seen.append(node.name);
                        if (node.name == wanted)
                            return true;
                    }
                return false;
            },
            60'000);
        if (!read)
            qWarning().noquote() << u"the selected entry reads %1, not \"%2\""_s.arg(
                seen.join(u", "_s), wanted);
        return read;
    }
};

int main(int argc, char **argv)
{
    vh::platform::prepareEventLoop();
    QGuiApplication app(argc, argv);
    ScreenReaderTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "screen_reader_test.moc"
