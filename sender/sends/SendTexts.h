#pragma once

#include "sender/record/SendRecord.h"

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

} // namespace SendTexts
