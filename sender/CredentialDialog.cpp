#include "sender/CredentialDialog.h"

#include "platform/ui/Dialogs.h"

#include <QSemaphore>
#include <QThread>
#include <QWidget>

namespace {

// The answer a waiting gateway call and the window's thread share.
struct PendingAnswer
{
    QSemaphore given;
    std::optional<platform::soap::Credentials> answer;
};

constexpr int kCancelCheckMs = 50;

} // namespace

std::optional<platform::soap::Credentials> CredentialDialog::ask(bool forProxy, const QString &url)
{
    // The window's thread never waits for the operator.
    if (QThread::currentThread() == m_parent->thread())
        return std::nullopt;
    // Not a blocking call into the window's thread: a window that is
    // closing waits for this call, and must not wait for itself.
    const auto pending = std::make_shared<PendingAnswer>();
    const auto cancelled = m_cancelled;
    const QString prompt = forProxy ? QStringLiteral("代理服务器要求输入用户名和密码才能访问 %1").arg(url)
                                    : QStringLiteral("服务器 %1 要求输入用户名和密码").arg(url);
    QMetaObject::invokeMethod(
        m_parent,
        [this, pending, cancelled, prompt] {
            if (cancelled->load()) {
                pending->given.release();
                return;
            }
            platform::askCredentials(m_parent, prompt, [pending](std::optional<platform::Credentials> given) {
                if (given)
                    pending->answer = platform::soap::Credentials{given->first, given->second, QString()};
                pending->given.release();
            });
        },
        Qt::QueuedConnection);
    while (!pending->given.tryAcquire(1, kCancelCheckMs)) {
        if (cancelled->load())
            return std::nullopt;
    }
    return pending->answer;
}
