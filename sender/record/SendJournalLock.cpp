#include "sender/record/SendJournalLock.h"

SendJournalLock::SendJournalLock(const QString &journalPath) : m_path(journalPath + QStringLiteral(".lock")), m_lock(m_path)
{
    // A lock is never old: a holder that runs for days still holds it; one
    // that died is known by its process being gone.
    m_lock.setStaleLockTime(0);
}

SendJournalLock::Taken SendJournalLock::take(int waitMs)
{
    if (m_lock.tryLock(waitMs))
        return Taken::Yes;
    return m_lock.error() == QLockFile::LockFailedError ? Taken::HeldElsewhere : Taken::Failed;
}
