#include "sender/CredentialDialog.h"

#include "platform/ui/Dialogs.h"

#include <QThread>
#include <QWidget>

std::optional<platform::soap::Credentials> CredentialDialog::ask(bool forProxy, const QString &url)
{
    // Gateway calls run off the user-interface thread; the dialog belongs
    // on it.
    if (QThread::currentThread() != m_parent->thread()) {
        std::optional<platform::soap::Credentials> answer;
        QMetaObject::invokeMethod(
            m_parent, [&] { answer = ask(forProxy, url); }, Qt::BlockingQueuedConnection);
        return answer;
    }
    const QString prompt = forProxy ? QStringLiteral("代理服务器要求输入用户名和密码才能访问 %1").arg(url)
                                    : QStringLiteral("服务器 %1 要求输入用户名和密码").arg(url);
    const auto given = platform::dialogs().credentials(m_parent, prompt);
    if (!given)
        return std::nullopt;
    return platform::soap::Credentials{given->first, given->second, QString()};
}
