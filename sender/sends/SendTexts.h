#pragma once

#include "sender/record/SendRecord.h"
#include "sender/sends/RunPacer.h"

#include <QString>

// What the boxes of a send say, for both channels alike.
namespace SendTexts {

// How a run came out, by number.
struct Counts
{
    int sent = 0;     // the modem or the gateway took it
    int failed = 0;   // refused, with its reason
    int unknown = 0;  // handed over and never confirmed: it may have arrived
    int notSent = 0;  // never handed over
    int optedOut = 0; // left out: the member asked for it
};

// The question before a text goes to numbers that may have it already, and
// whether it offers 是 (the rest only): without a rest, only 否 and 取消.
struct Guard
{
    QString question;
    bool restOffered = true;
};
// `count` is how many numbers are to be sent (a number that asked to be
// left out is none of them).
Guard guardQuestion(const SendRecord::Earlier &earlier, qsizetype count);

// The summary of a modem run, ended or stopped.
QString modemSummary(const Counts &counts, bool stopped);

// The web send's box for the gateway's reply.
QString webReply(const QString &reply);
// The web send's box for a call that failed after its request may have
// reached the gateway: the reason, and that the text may have gone out.
QString webUnknown(const QString &why);
// Every number of the list had the text already: nothing went.
QString webNothingLeft();
// The line a web send's box adds when numbers were left out at their
// members' wish; empty for none.
QString webOptedOut(int count);

// How the last modem run's messages stand, by their status reports.
QString deliveries(int delivered, int notDelivered, int waiting);

// A moment as the modem tab names it, from `now`: "11:23" today,
// "明天 08:00", "后天 08:00", within the week "周五 08:00", later
// "1月17日 08:00".
QString when(qint64 at, qint64 now);
// Why a modem run waits, until when, and how many numbers it has left:
// "已达到每卡每小时上限, 11:23 继续 (还有 120 个号码)".
QString waiting(RunPacer::Why why, const QString &hours, qint64 until, qint64 now, qsizetype left);
// The same, short: "11:23 继续发送".
QString waitingShort(qint64 until, qint64 now);
// When the run will be done: "预计 明天 15:20 发完".
QString estimate(qint64 end, qint64 now);
// The web tab's question outside the sending hours.
QString outsideHours(const QString &hours);
// A card the network bars is set aside; `device` from 0.
QString setAside(int device, bool othersSend);
// Why a send failed, as the log says it, when the network barred its SIM.
QString barredWords(const QString &words, int refusal);
// The question after a connect, when a run was closed while it waited.
QString unfinished(const QString &text, qsizetype left);

} // namespace SendTexts
