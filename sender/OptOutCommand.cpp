// ostrel-optout: the members who asked to be left out (they replied 退订,
// TD, ...), as Ostrel keeps them in the send journal of the operator's data
// folder, and lifting a mistaken one. A number on the list gets no text
// through either channel.
//
//   ostrel-optout list            the numbers, with when and what they replied
//   ostrel-optout remove NUMBER   takes the number off the list
//
// Exit codes: 0 done, 1 the journal could not be used or the number is not
// on the list, 2 usage.
#include "platform/core/Failure.h"
#include "platform/core/ProgramFolder.h"
#include "sender/OptOuts.h"
#include "sender/SendJournal.h"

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
    if (!QFileInfo::exists(path)) {
        if (list) {
            say(stdout, QStringLiteral("没有退订的号码"));
            return 0;
        }
        say(stderr, QStringLiteral("号码 %1 没有退订").arg(args[1]));
        return 1;
    }
    try {
        // Beside a running Ostrel: the journal takes one writer at a time.
        SendJournal journal(path);
        if (list) {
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
        const QString number = OptOuts::comparable(args[1]);
        if (number.isEmpty() || !journal.removeOptOut(number)) {
            say(stderr, QStringLiteral("号码 %1 没有退订").arg(args[1]));
            return 1;
        }
        say(stdout, QStringLiteral("号码 %1 已取消退订, 以后照常发送").arg(number));
        return 0;
    } catch (const platform::Failure &failure) {
        say(stderr, failure.message());
        return 1;
    }
}
