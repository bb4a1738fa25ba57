// ostrel-optout: the members who asked to be left out (they replied 退订,
// TD, ...), as Ostrel keeps them in the send journal of the operator's data
// folder, and lifting a mistaken one. A number on the list gets no text
// through either channel.
//
//   ostrel-optout list            the numbers, with when and what they replied
//   ostrel-optout remove NUMBER   takes the number off the list
//
// The journal has one writer at a time, and the command takes the same lock
// as Ostrel: while Ostrel runs, `remove` says that Ostrel must be closed
// first and changes nothing, and `list` reads beside it, changing nothing
// (or says the same, where Ostrel has not yet brought the journal up to
// this version's layout).
//
// Exit codes: 0 done, 1 the journal could not be used or the number is not
// on the list, 2 usage, 3 Ostrel is running: close it first.
#include "platform/core/Failure.h"
#include "platform/core/ProgramFolder.h"
#include "platform/sqlite/Database.h"
#include "sender/record/OptOuts.h"
#include "sender/record/SendJournal.h"
#include "sender/record/SendJournalLock.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <cstdio>

namespace {

void say(FILE *to, const QString &line)
{
    std::fputs((line + QLatin1Char('\n')).toUtf8().constData(), to);
}

constexpr int kOstrelRuns = 3;

int ostrelRuns(const QString &path)
{
    say(stderr, QStringLiteral("短信群发器正在使用发送记录 (%1), 请先关闭短信群发器再试").arg(path));
    return kOstrelRuns;
}

int listOptOuts(SendJournal &journal)
{
    const QList<SendJournal::OptOut> optOuts = journal.optOuts();
    if (optOuts.isEmpty())
        say(stdout, QStringLiteral("没有退订的号码"));
    for (const SendJournal::OptOut &o : optOuts)
        say(stdout,
            QStringLiteral("%1\t%2\t%3")
                .arg(o.number, QDateTime::fromMSecsSinceEpoch(o.at).toString(QStringLiteral("yyyy-MM-dd HH:mm")),
                     QString(o.text).replace(QLatin1Char('\n'), QLatin1Char(' '))));
    return 0;
}

int usage(int code)
{
    say(code == 0 ? stdout : stderr,
        QStringLiteral("用法: ostrel-optout list            列出回复退订的号码\n"
                       "      ostrel-optout remove 号码     取消这个号码的退订, 以后照常发送"));
    return code;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.value(0) == QLatin1String("-h") || args.value(0) == QLatin1String("--help"))
        return usage(0);
    const bool list = args.size() == 1 && args[0] == QLatin1String("list");
    const bool remove = args.size() == 2 && args[0] == QLatin1String("remove");
    if (!list && !remove)
        return usage(2);
    // The data folder Ostrel uses, readied as Ostrel readies it.
    platform::prepareDataFolder();
    const QString path = QDir(platform::dataFolder()).filePath(SendJournal::kFileName);
    // Held for the command's one change; a running Ostrel holds it for as
    // long as it runs, and may bring the journal up or set it aside.
    SendJournalLock lock(path);
    const SendJournalLock::Taken taken = lock.take();
    if (taken == SendJournalLock::Taken::Failed) {
        say(stderr, QStringLiteral("无法使用发送记录 %1").arg(path));
        return 1;
    }
    const bool ostrelHoldsIt = taken == SendJournalLock::Taken::HeldElsewhere;
    if (ostrelHoldsIt && remove)
        return ostrelRuns(path);
    if (!QFileInfo::exists(path)) {
        if (list) {
            say(stdout, QStringLiteral("没有退订的号码"));
            return 0;
        }
        say(stderr, QStringLiteral("号码 %1 没有退订").arg(args[1]));
        return 1;
    }
    try {
        if (ostrelHoldsIt) {
            // A reader beside the writer (write-ahead log): what the last
            // commit holds, and nothing changed.
            SendJournal journal(path, SendJournal::Access::ReadOnly);
            return listOptOuts(journal);
        }
        SendJournal journal(path);
        if (list)
            return listOptOuts(journal);
        const QString number = OptOuts::comparable(args[1]);
        if (number.isEmpty() || !journal.removeOptOut(number)) {
            say(stderr, QStringLiteral("号码 %1 没有退订").arg(args[1]));
            return 1;
        }
        say(stdout, QStringLiteral("号码 %1 已取消退订, 以后照常发送").arg(number));
        return 0;
    } catch (const SendJournal::EarlierLayout &) {
        // Ostrel brings it up to this layout; the command never does under it.
        return ostrelRuns(path);
    } catch (const platform::sqlite::Damaged &) {
        say(stderr,
            QStringLiteral("发送记录 %1 已损坏, 无法读取。请打开短信群发器: 它会把损坏的发送记录改名保存, 并新建一个").arg(path));
        return 1;
    } catch (const platform::Failure &failure) {
        say(stderr, failure.message());
        return 1;
    }
}
