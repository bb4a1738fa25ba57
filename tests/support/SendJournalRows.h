#pragma once

#include "platform/sqlite/Database.h"
#include "sender/record/SendJournal.h"

#include <QDir>
#include <QList>

// The numbers of every run in a folder's send journal, in order, as a test
// reads them back (through a connection of its own).
struct SendJournalRow
{
    qint64 run = 0;
    QString number;
    SendState state = SendState::Queued;
    QString reason;
    QString text;
};

inline QList<SendJournalRow> journalRows(const QString &folder)
{
    platform::sqlite::Database db(QDir(folder).filePath(SendJournal::kFileName));
    auto select = db.prepare("SELECT n.run, n.number, n.state, n.reason, r.text FROM numbers n JOIN runs r ON r.id = n.run"
                             " ORDER BY n.run, n.position");
    QList<SendJournalRow> rows;
    while (select.step())
        rows << SendJournalRow{select.integer(0), select.text(1), static_cast<SendState>(select.integer(2)), select.text(3),
                               select.text(4)};
    return rows;
}

// A data folder that knows no earlier send: removes the journal with its
// write-ahead log and lock files (no record may have it open), and the
// send log.
inline void forgetEarlierSends(const QString &folder)
{
    for (const char *suffix : {"", "-wal", "-shm", ".lock"})
        QFile::remove(QDir(folder).filePath(SendJournal::kFileName + QLatin1String(suffix)));
    QFile::remove(QDir(folder).filePath(QStringLiteral("发送记录.csv")));
}
