#include "sender/record/SendRecordThread.h"

SendRecordThread::SendRecordThread(QString folder)
    : m_record(std::make_unique<SendRecord>(folder))
    , m_logFilePath(m_record->logFilePath())
{}

SendRecordThread::~SendRecordThread()
{
    // What is queued is written before the thread ends.
    m_calls.runAndWait([] {});
}
