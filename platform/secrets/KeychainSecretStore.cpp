#include "platform/core/Failure.h"
#include "platform/secrets/SecretStore.h"

#include <QEventLoop>
#include <QTimer>
#include <qt6keychain/keychain.h>

namespace platform {
namespace {

// Runs the job and waits for it, at most `wait`. User input is held back
// meanwhile so the operator cannot start anything else. Returns false on
// time-out; the job then finishes (and deletes itself) on its own later.
bool runBounded(QKeychain::Job *job, std::chrono::milliseconds wait)
{
    QEventLoop loop;
    bool finished = false;
    QObject::connect(job, &QKeychain::Job::finished, &loop, [&] {
        finished = true;
        loop.quit();
    });
    QTimer::singleShot(wait, &loop, &QEventLoop::quit);
    job->start();
    if (!finished)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    return finished;
}

QString timeoutText(std::chrono::milliseconds wait)
{
    return QStringLiteral("密码存储在 %1 秒内没有响应").arg(wait.count() / 1000.0);
}

} // namespace

KeychainSecretStore::KeychainSecretStore(QString service, std::chrono::milliseconds wait)
    : m_service(std::move(service))
    , m_wait(wait)
{}

std::optional<QString> KeychainSecretStore::read(const QString &key)
{
    auto *job = new QKeychain::ReadPasswordJob(m_service);
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    job->setKey(key);
    if (!runBounded(job, m_wait))
        throw Failure(QStringLiteral("无法读取密码存储: %1").arg(timeoutText(m_wait)));
    if (job->error() == QKeychain::EntryNotFound)
        return std::nullopt;
    if (job->error() != QKeychain::NoError)
        throw Failure(QStringLiteral("无法读取密码存储: %1").arg(job->errorString()));
    return job->textData();
}

void KeychainSecretStore::write(const QString &key, const QString &secret)
{
    auto *job = new QKeychain::WritePasswordJob(m_service);
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    job->setKey(key);
    job->setTextData(secret);
    if (!runBounded(job, m_wait))
        throw Failure(QStringLiteral("无法保存密码到密码存储: %1").arg(timeoutText(m_wait)));
    if (job->error() != QKeychain::NoError)
        throw Failure(QStringLiteral("无法保存密码到密码存储: %1").arg(job->errorString()));
}

} // namespace platform
