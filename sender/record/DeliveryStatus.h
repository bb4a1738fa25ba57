#pragma once

#include <QString>

// What a status report says of a message (TP-ST, 3GPP TS 23.040
// 9.2.3.15), and the operator's words for it in the send log.
struct DeliveryStatus
{
    // The delivery of one number as the journal keeps it. The values are
    // stored: never renumber them.
    enum class State : int {
        None = 0,         // no report was asked for, or none can come
        Waiting = 1,      // sent: its report may come
        Delivered = 2,    // the report says it reached the phone
        Trying = 3,       // not yet: the network tries again
        NotDelivered = 4, // it will not reach the phone
        NoReport = 5,     // no report came within 72 hours
    };

    State state = State::Waiting;
    QString words;

    static DeliveryStatus of(int tpStatus);
    static DeliveryStatus noReport();

    // A send-log result that is a report's.
    static bool isReportWords(const QString &words);

    static constexpr int kNoReportHours = 72;
};
