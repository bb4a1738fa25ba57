#include "platform/core/BackgroundCalls.h"
#include "platform/core/Failure.h"

#include <QRegularExpression>
#include <QSemaphore>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <functional>
#include <memory>
#include <stdexcept>

// The continuation of a background call reaches its context on the
// context's own thread, or nobody: never a context destroyed meanwhile.
// busy() counts every call until it has ended for whoever waits for it.
class TestBackgroundCalls : public QObject
{
    Q_OBJECT

    // A thread with an event loop of its own, for contexts that live off
    // the test's thread; they are destroyed there, through an object of
    // that thread that outlives them.
    class ContextThread
    {
    public:
        ContextThread() : m_helper(new QObject)
        {
            m_helper->moveToThread(&m_thread);
            QObject::connect(&m_thread, &QThread::finished, m_helper, &QObject::deleteLater);
            m_thread.start();
        }
        ~ContextThread()
        {
            m_thread.quit();
            m_thread.wait();
        }
        QThread *thread() { return &m_thread; }
        // Runs `work` on the thread and waits until it has run.
        void runThere(const std::function<void()> &work)
        {
            QMetaObject::invokeMethod(m_helper, work, Qt::BlockingQueuedConnection);
        }

    private:
        QThread m_thread;
        QObject *m_helper;
    };

private slots:
    // Many calls end while their context is destroyed on its own thread:
    // the continuations that come before run, those after are dropped, and
    // none touches the dead context. Each round destroys the context at
    // another point of the stream.
    void contextDestroyedWhileCallsEnd_data()
    {
        QTest::addColumn<bool>("elsewhere");
        QTest::newRow("context on the caller's thread") << false;
        QTest::newRow("context on a thread of its own") << true;
    }
    void contextDestroyedWhileCallsEnd()
    {
        QFETCH(bool, elsewhere);
        ContextThread there;
        constexpr int kRounds = 300;
        constexpr int kCalls = 64;
        std::atomic_int lateContinuations{0};
        std::atomic_int continuations{0};
        for (int round = 0; round < kRounds; ++round) {
            platform::BackgroundCalls calls;
            auto *context = new QObject;
            if (elsewhere)
                context->moveToThread(there.thread());
            auto alive = std::make_shared<std::atomic_bool>(true);
            std::atomic_int ended{0};
            for (int i = 0; i < kCalls; ++i)
                calls.run(
                    context, [&ended] { return ++ended; },
                    [context, alive, &lateContinuations, &continuations](const platform::CallOutcome<int> &outcome) {
                        if (!alive->load())
                            ++lateContinuations;
                        // Touches the context: a dead one is a use after free.
                        context->setObjectName(QString::number(outcome.get()));
                        ++continuations;
                    });
            const int after = round % kCalls;
            // Continuations that come meanwhile run (on this thread, or on
            // the context's).
            while (ended.load() < after)
                QCoreApplication::processEvents();
            const auto destroy = [context, alive] {
                alive->store(false);
                delete context;
            };
            if (elsewhere)
                there.runThere(destroy);
            else
                destroy();
            // Every call ends for busy(), whether its continuation ran or
            // was dropped with the context.
            QTRY_VERIFY_WITH_TIMEOUT(!calls.busy(), 30000);
        }
        QCOMPARE(lateContinuations.load(), 0);
        qDebug("%d of %d continuations ran before their context went", continuations.load(), kRounds * kCalls);
    }

    // A context living on another thread than the caller's is answered on
    // its thread, in the order the calls were made.
    void continuationRunsOnTheContextsThread()
    {
        ContextThread there;
        platform::BackgroundCalls calls;
        QObject context;
        QThread *const home = QThread::currentThread();
        context.moveToThread(there.thread());
        QList<int> seen;
        std::atomic_int onItsThread{0};
        std::atomic_int done{0};
        for (int i = 0; i < 10; ++i)
            calls.run(
                &context, [i] { return i; },
                [&](const platform::CallOutcome<int> &outcome) {
                    if (QThread::currentThread() == there.thread())
                        ++onItsThread;
                    seen << outcome.get(); // on the context's thread only
                    ++done;
                });
        QTRY_COMPARE_WITH_TIMEOUT(done.load(), 10, 30000);
        QTRY_VERIFY(!calls.busy());
        QCOMPARE(onItsThread.load(), 10);
        QCOMPARE(seen, (QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
        there.runThere([&context, home] { context.moveToThread(home); }); // destroyed here
    }

    // A call that nobody waits for counts until it has ended, and a
    // failure it ends with is logged with its text.
    void callWithoutContextIsCountedAndItsFailureLogged_data()
    {
        QTest::addColumn<QString>("failure"); // "": none
        QTest::addColumn<bool>("standardException");
        QTest::addColumn<QString>("logged"); // "": nothing
        QTest::newRow("succeeds") << QString() << false << QString();
        QTest::newRow("operator's failure") << QStringLiteral("发送记录写不进去") << false
                                            << QStringLiteral("A background call without a context failed: 发送记录写不进去");
        QTest::newRow("other exception") << QStringLiteral("disk I/O error") << true
                                         << QStringLiteral("A background call without a context failed: disk I/O error");
    }
    void callWithoutContextIsCountedAndItsFailureLogged()
    {
        QFETCH(QString, failure);
        QFETCH(bool, standardException);
        QFETCH(QString, logged);
        platform::BackgroundCalls calls;
        QSemaphore release;
        std::atomic_bool continued{false};
        calls.run(
            nullptr,
            [&] {
                release.acquire();
                if (failure.isEmpty())
                    return;
                if (standardException)
                    throw std::runtime_error(failure.toStdString());
                throw platform::Failure(failure);
            },
            [&continued](const platform::CallOutcome<void> &) { continued = true; });
        QVERIFY(calls.busy());
        QTest::qWait(20);
        QVERIFY(calls.busy()); // still running
        if (logged.isEmpty())
            QTest::failOnWarning(QRegularExpression(QStringLiteral(".")));
        else
            QTest::ignoreMessage(QtWarningMsg, logged.toUtf8().constData());
        release.release();
        QTRY_VERIFY_WITH_TIMEOUT(!calls.busy(), 30000);
        QTest::qWait(20);
        QVERIFY(!continued); // there is no thread to continue on
    }

    // busy() ends on every path a call can take to its end, and a call
    // after the others still continues.
    void pendingCountEndsOnEveryPath_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("continuation ran") << QStringLiteral("ran");
        QTest::newRow("context gone before the end") << QStringLiteral("gone");
        QTest::newRow("continuation threw") << QStringLiteral("threw");
        QTest::newRow("continuation threw something else") << QStringLiteral("threw other");
    }
    void pendingCountEndsOnEveryPath()
    {
        QFETCH(QString, path);
        platform::BackgroundCalls calls;
        auto context = std::make_unique<QObject>();
        QSemaphore release;
        bool continued = false;
        calls.run(
            context.get(), [&release] { release.acquire(); },
            [&](const platform::CallOutcome<void> &) {
                continued = true;
                if (path == QLatin1String("threw"))
                    throw platform::Failure(QStringLiteral("显示失败"));
                if (path == QLatin1String("threw other"))
                    throw 42;
            });
        QVERIFY(calls.busy());
        if (path == QLatin1String("gone"))
            context.reset();
        if (path == QLatin1String("threw"))
            QTest::ignoreMessage(QtWarningMsg, "A background call's continuation failed: 显示失败");
        if (path == QLatin1String("threw other"))
            QTest::ignoreMessage(QtWarningMsg, "A background call's continuation failed: an exception of unknown type");
        release.release();
        QTRY_VERIFY_WITH_TIMEOUT(!calls.busy(), 30000);
        QCOMPARE(continued, path != QLatin1String("gone"));

        QObject later;
        bool laterContinued = false;
        calls.run(
            &later, [] {}, [&](const platform::CallOutcome<void> &) { laterContinued = true; });
        QTRY_VERIFY_WITH_TIMEOUT(laterContinued, 30000);
        QVERIFY(!calls.busy());
    }

    // Cancelled while the continuations of ended calls wait in the
    // context's queue: none of them runs, busy() is over at once, and so is
    // a call made after.
    void cancelWhileDeliveriesAreQueued()
    {
        platform::BackgroundCalls calls;
        QObject context;
        QSemaphore ended;
        int continued = 0;
        constexpr int kCalls = 20;
        for (int i = 0; i < kCalls; ++i)
            calls.run(
                &context, [&ended] { ended.release(); }, [&continued](const platform::CallOutcome<void> &) { ++continued; });
        QVERIFY(ended.tryAcquire(kCalls, 30000)); // this thread has not handled any event meanwhile
        calls.cancel();
        QVERIFY(!calls.busy());
        calls.run(
            &context, [] {}, [&continued](const platform::CallOutcome<void> &) { ++continued; });
        QVERIFY(!calls.busy());
        QTest::qWait(50);
        QCOMPARE(continued, 0);
    }
};

QTEST_GUILESS_MAIN(TestBackgroundCalls)
#include "tst_backgroundcalls.moc"
