#pragma once

#include "platform/core/BackgroundCalls.h"

#include <QObject>
#include <QString>

#include <functional>

// The member import of the show sequence, on a thread of its own: the
// window shows, paints and answers while a shop-sized workbook is read.
// Its outcome comes back on the thread that started it.
class MemberListImport : public QObject
{
    Q_OBJECT

public:
    struct Outcome
    {
        QString numbers; // the marked members, joined by ","; empty after a failure
        QString problem; // why the import failed; empty when it succeeded
    };

    explicit MemberListImport(QObject *parent = nullptr);
    // Waits for an import still running; the workbook's size cap bounds it.
    ~MemberListImport() override;

    // Imports the marked members of the workbook, its first row a header.
    // `done` runs on this object's thread once the import has ended, unless
    // this object is gone by then. A second import starts after the first.
    void start(const QString &workbookPath, std::function<void(const Outcome &)> done);
    // True from start() until `done` has been called.
    bool running() const { return m_calls.busy(); }

private:
    platform::BackgroundCalls m_calls;
};
