#include "sender/settings/MemberListImport.h"

#include "platform/core/Failure.h"
#include "sender/settings/UntSmsControl.h"

// The import's thread starts with this object, while the window is built:
// a thread started later, while the network library loads beside the
// show sequence, waits for that load to end, and the window with it.
MemberListImport::MemberListImport(QObject *parent) : QObject(parent), m_calls(QStringLiteral("member import")) {}

// The calls' destructor waits for an import still running.
MemberListImport::~MemberListImport() = default;

void MemberListImport::start(const QString &workbookPath, std::function<void(const Outcome &)> done)
{
    // Imports queue one after the other.
    m_calls.run(
        this,
        [workbookPath] {
            Outcome outcome;
            try {
                LoadMemberNumbers(true, workbookPath, outcome.numbers);
            } catch (const std::exception &e) {
                outcome.problem = platform::failureText(e);
            } catch (...) {
                outcome.problem = QStringLiteral("未知错误");
            }
            return outcome;
        },
        [done = std::move(done)](const platform::CallOutcome<Outcome> &outcome) { done(outcome.get()); });
}
