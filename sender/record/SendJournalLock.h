#pragma once

#include <QLockFile>
#include <QString>

// The lock that makes one process at a time the writer of the send journal:
// Ostrel while it runs, or a command such as ostrel-optout for its one
// change. A journal that another process holds is neither brought up to a
// new layout nor set aside nor written by anyone else. The lock goes with
// this object, or with the process that held it (a crash included).
class SendJournalLock
{
public:
    // The lock of the journal at `journalPath` ("发送记录.db.lock" beside it).
    explicit SendJournalLock(const QString &journalPath);

    enum class Taken {
        Yes,
        HeldElsewhere, // another process holds the journal
        Failed,        // the lock file cannot be made (a folder that may not be written)
    };
    // Waits up to `waitMs` for another holder to let go.
    Taken take(int waitMs = 0);

    QString filePath() const { return m_path; }

private:
    QString m_path;
    QLockFile m_lock;
};
