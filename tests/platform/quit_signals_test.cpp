#include "platform/quit_signals.h"

#include <QCoreApplication>
#include <QProcess>
#include <QSignalSpy>
#include <QThread>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {

// Sends a signal to this process from outside, as a session manager or a
// terminal would.
void sendFromOutside(const QString &name)
{
    ASSERT_EQ(QProcess::execute(
                  u"/bin/kill"_s, {u"-s"_s, name, QString::number(QCoreApplication::applicationPid())}),
        0);
}

TEST(QuitSignals, EachSignalArrivesOnTheOwnersThreadWithItsNumber)
{
    vh::platform::QuitSignals catcher;
    QList<int> numbers;
    QList<QThread *> threads;
    QObject::connect(&catcher, &vh::platform::QuitSignals::received, [&](int number) {
        numbers.append(number);
        threads.append(QThread::currentThread());
    });
    QSignalSpy spy(&catcher, &vh::platform::QuitSignals::received);
    // Linux's numbers for SIGTERM, SIGINT and SIGHUP.
    const QList<QPair<QString, int>> cases {{u"TERM"_s, 15}, {u"INT"_s, 2}, {u"HUP"_s, 1}, {u"TERM"_s, 15}};
    for (qsizetype i = 0; i < cases.size(); ++i) {
        sendFromOutside(cases[i].first);
        while (numbers.size() <= i && spy.wait(10000)) { }
    }
    QList<int> expected;
    for (const auto &c : cases)
        expected.append(c.second);
    EXPECT_EQ(numbers, expected);
    EXPECT_EQ(threads, QList<QThread *>(4, QThread::currentThread()));
}

TEST(QuitSignals, OnlyOneCatcherAtATime)
{
    {
        vh::platform::QuitSignals first;
        EXPECT_THROW(vh::platform::QuitSignals second, std::logic_error);
    }
    // Once the first is gone, a new one catches again.
    vh::platform::QuitSignals again;
    QSignalSpy spy(&again, &vh::platform::QuitSignals::received);
    sendFromOutside(u"HUP"_s);
    ASSERT_TRUE(spy.wait(10000));
    EXPECT_EQ(spy.at(0).at(0).toInt(), 1);
}

} // namespace
