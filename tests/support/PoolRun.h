#pragma once

#include "platform/core/BackgroundCalls.h"
#include "platform/soap/HTTPRIO.h"
#include "platform/sqlite/Database.h"
#include "sender/channels/GatewayExchange.h"
#include "sender/channels/ModemLink.h"
#include "sender/record/SendRecordThread.h"
#include "sender/sends/SendController.h"
#include "tests/support/FakeModemPool.h"
#include "tests/support/RecordingSendView.h"
#include "tests/support/SimulatedClock.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtTest>

#include <deque>
#include <memory>

// The send controller over a pool of fake modems, on a simulated clock
// (the journal's too), with a view that records what it asks and tells and
// answers from queues set in advance. `drive` runs it as time goes by:
// when nothing is in flight, the clock jumps to the next moment something
// is due.
struct PoolRun
{
    QTemporaryDir folder;
    SimulatedClock clock;
    FakeModemPool pool;
    SmsLibrary library = pool.library();
    SendLimits limits;
    platform::soap::THTTPRIO rio;
    platform::BackgroundCalls gatewayLane;
    GatewayExchange gateway{rio, gatewayLane};
    QObject context;
    QStringList told;       // "inform:...", "warn:...", "ask:...", "stop?"
    std::deque<bool> asked; // answers to questions; none left: 否
    std::deque<bool> stops; // answers to the stop question; none left: 否
    int closes = 0;
    std::unique_ptr<SendRecordThread> record;
    std::unique_ptr<platform::BackgroundCalls> modemLane;
    std::vector<std::unique_ptr<platform::BackgroundCalls>> extraLanes;
    std::unique_ptr<ModemLink> link;
    std::unique_ptr<SendController> sends;

    PoolRun(const QDateTime &start, int modems, const SendLimits &limits) : clock(start), pool(clock, modems), limits(limits)
    {
        begin();
    }
    ~PoolRun() { end(); }

    // The program starts: the journal opened on the clock, the modems
    // connected, one lane each.
    void begin()
    {
        record = std::make_unique<SendRecordThread>(folder.path());
        record->wait([this](SendRecord &r) {
            r.setClockForTesting([this] { return clock.now(); });
            return r.openIfKept().notice;
        });
        modemLane = std::make_unique<platform::BackgroundCalls>(QStringLiteral("modem"));
        link = std::make_unique<ModemLink>(library, *modemLane, "Ostrel", 9600);
        SendController::View view;
        view.askWhichNumbers = [this](const SendTexts::Guard &guard, std::function<void(SendController::Choice)> answer) {
            told << QStringLiteral("guard:") + guard.question;
            answer(SendController::Choice::Rest);
        };
        view.askToStop = [this](std::function<void(bool)> answer) {
            told << QStringLiteral("stop?");
            const bool stop = !stops.empty() && stops.front();
            if (!stops.empty())
                stops.pop_front();
            answer(stop);
        };
        view.ask = [this](const QString &text, std::function<void(bool)> answer) {
            told << QStringLiteral("ask:") + text;
            const bool yes = !asked.empty() && asked.front();
            if (!asked.empty())
                asked.pop_front();
            answer(yes);
        };
        recordBoxes(view, told, closes);
        sends = std::make_unique<SendController>(library, *link, *modemLane, gateway, *record, &context, view, clock);
        sends->setLimits(limits);
        bool connected = false;
        link->connectModem(&context, 1,
                           [&connected](const platform::CallOutcome<ModemLink::ConnectResult> &) { connected = true; });
        QTest::qWaitFor([&] { return connected; }, 10000);
        std::vector<platform::BackgroundCalls *> lanes{modemLane.get()};
        for (std::size_t i = 1; i < pool.devices.size(); ++i) {
            extraLanes.push_back(std::make_unique<platform::BackgroundCalls>(QStringLiteral("modem %1").arg(i + 1)));
            lanes.push_back(extraLanes.back().get());
        }
        sends->setModemLanes(lanes);
    }
    // The program ends, as its parts end.
    void end()
    {
        if (sends)
            sends->abandon();
        for (auto &lane : extraLanes)
            lane->end();
        if (modemLane)
            modemLane->end();
        sends.reset();
        link.reset();
        extraLanes.clear();
        modemLane.reset();
        record.reset();
    }
    // Ended now, started again at `at`.
    void restart(const QDateTime &at)
    {
        end();
        clock.set(at);
        begin();
    }

    QString send(const QStringList &numbers, const QString &text = QStringLiteral("会员日"))
    {
        return sends->sendViaModem(SendRequest::of(text, numbers.join(QLatin1Char(','))));
    }
    // Runs until `done` says so, the clock moving on by itself while
    // nothing is in flight; false after `realMs` of real time.
    bool drive(const std::function<bool()> &done, int realMs = 120000)
    {
        QElapsedTimer real;
        real.start();
        while (!done()) {
            if (real.elapsed() > realMs)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            clock.runDue();
            if (done())
                break;
            const SendController::State state = sends->state(SendController::Lane::Modem);
            if ((state == SendController::State::Running || state == SendController::State::Waiting)
                && sends->progress().inFlight == 0)
                clock.jumpToNext();
        }
        return true;
    }
    bool driveUntilIdle(int realMs = 120000)
    {
        return drive([this] { return !sends->busy(); }, realMs);
    }
    bool waiting() const { return sends->state(SendController::Lane::Modem) == SendController::State::Waiting; }

    // The most any SIM handed over in any 60 minutes and in any 24 hours,
    // from the journal.
    struct Peaks
    {
        int hour = 0;
        int day = 0;
        int sims = 0;
        qint64 last = 0; // the last handover
    };
    Peaks peaks() const
    {
        platform::sqlite::Database db(QDir(folder.path()).filePath(SendJournal::kFileName));
        auto select = db.prepare("SELECT sim, at FROM handed ORDER BY sim, at");
        QHash<QString, std::vector<qint64>> bySim;
        Peaks peaks;
        while (select.step()) {
            bySim[select.text(0)].push_back(select.integer(1));
            peaks.last = qMax(peaks.last, select.integer(1));
        }
        peaks.sims = static_cast<int>(bySim.size());
        for (const std::vector<qint64> &times : bySim) {
            std::size_t hourFrom = 0;
            std::size_t dayFrom = 0;
            for (std::size_t i = 0; i < times.size(); ++i) {
                while (times[hourFrom] <= times[i] - SimLedger::kHourMs)
                    ++hourFrom;
                while (times[dayFrom] <= times[i] - SimLedger::kDayMs)
                    ++dayFrom;
                peaks.hour = qMax(peaks.hour, static_cast<int>(i - hourFrom + 1));
                peaks.day = qMax(peaks.day, static_cast<int>(i - dayFrom + 1));
            }
        }
        return peaks;
    }
};
