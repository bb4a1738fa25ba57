#include "platform/core/Failure.h"
#include "platform/secrets/SecretStore.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QSemaphore>
#include <QThread>
#include <QTimer>
#include <qt6keychain/keychain.h>

namespace platform {
namespace {

// What a job said: the secret (of a read), no such entry, or why not.
struct JobOutcome
{
    bool answered = false;
    QKeychain::Error error = QKeychain::NoError;
    QString errorText;
    QString secret;
};

// Runs the job on the store's thread and waits for it there, at most
// `wait`. A job that does not answer in time finishes (and deletes itself)
// on that thread later.
JobOutcome runBounded(QKeychain::Job *job, std::chrono::milliseconds wait)
{
    JobOutcome outcome;
    QEventLoop loop;
    QObject::connect(job, &QKeychain::Job::finished, &loop, [&] {
        outcome.answered = true;
        outcome.error = job->error();
        outcome.errorText = job->errorString();
        if (auto *read = qobject_cast<QKeychain::ReadPasswordJob *>(job))
            outcome.secret = read->textData();
        loop.quit();
    });
    QTimer::singleShot(wait, &loop, &QEventLoop::quit);
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    job->start();
    loop.exec();
    return outcome;
}

QString timeoutText(std::chrono::milliseconds wait)
{
    return QStringLiteral("密码存储在 %1 秒内没有响应").arg(wait.count() / 1000.0);
}

// QtKeychain queues all jobs of a process in one object of its own, made on
// the thread that starts the first job and serving only that thread. So
// every job of the process runs on one thread: started with the first
// store, ended with the application object.
QThread *keychainThread = nullptr;
QObject *keychainWorker = nullptr;

void endKeychainThread()
{
    keychainThread->quit();
    keychainThread->wait(); // a running job ends within its store's wait
    delete keychainWorker;
    delete keychainThread;
    keychainWorker = nullptr;
    keychainThread = nullptr;
}

// A job that reads the secret under `key`, made on the store's thread.
std::function<QKeychain::Job *()> readJob(const QString &service, const QString &key)
{
    return [service, key] {
        auto *job = new QKeychain::ReadPasswordJob(service);
        job->setKey(key);
        return job;
    };
}

QObject *keychainJobs()
{
    if (!keychainWorker) {
        keychainThread = new QThread;
        keychainThread->setObjectName(QStringLiteral("secret store"));
        keychainWorker = new QObject;
        keychainWorker->moveToThread(keychainThread);
        keychainThread->start();
        qAddPostRoutine(&endKeychainThread);
    }
    return keychainWorker;
}

} // namespace

// One job of the store's thread, and its outcome for whoever waits.
struct KeychainSecretStore::Operation
{
    QSemaphore done;
    JobOutcome outcome; // written by the store's thread before `done`
};

KeychainSecretStore::KeychainSecretStore(QString service, std::chrono::milliseconds wait)
    : m_service(std::move(service))
    , m_wait(wait)
{}

KeychainSecretStore::~KeychainSecretStore() = default; // a job posted and not waited for ends on its own

std::shared_ptr<KeychainSecretStore::Operation> KeychainSecretStore::post(std::function<QKeychain::Job *()> makeJob,
                                                                          std::function<void()> then)
{
    auto operation = std::make_shared<Operation>();
    QMetaObject::invokeMethod(
        keychainJobs(),
        [operation, makeJob = std::move(makeJob), then = std::move(then), wait = m_wait] {
            operation->outcome = runBounded(makeJob(), wait);
            operation->done.release();
            if (then)
                then();
        },
        Qt::QueuedConnection);
    return operation;
}

bool KeychainSecretStore::answered(Operation &operation) const
{
    // A plain wait, no event loop: the store's thread answers within the
    // wait whatever the store does.
    return operation.done.tryAcquire(1, static_cast<int>(m_wait.count()) + 1000) && operation.outcome.answered;
}

void KeychainSecretStore::startReading(const QString &key, std::function<void()> then)
{
    m_aheadKey = key;
    m_ahead = post(readJob(m_service, key), std::move(then));
}

std::optional<QString> KeychainSecretStore::read(const QString &key)
{
    // Looked up ahead: only its answer is waited for.
    const std::shared_ptr<Operation> operation =
        m_ahead && m_aheadKey == key ? std::exchange(m_ahead, nullptr) : post(readJob(m_service, key));
    if (!answered(*operation))
        throw Failure(QStringLiteral("无法读取密码存储: %1").arg(timeoutText(m_wait)));
    const JobOutcome &result = operation->outcome;
    if (result.error == QKeychain::EntryNotFound)
        return std::nullopt;
    if (result.error != QKeychain::NoError)
        throw Failure(QStringLiteral("无法读取密码存储: %1").arg(result.errorText));
    return result.secret;
}

void KeychainSecretStore::write(const QString &key, const QString &secret)
{
    if (m_aheadKey == key)
        m_ahead.reset(); // what was looked up ahead is old now
    const auto operation = post([service = m_service, key, secret] {
        auto *job = new QKeychain::WritePasswordJob(service);
        job->setKey(key);
        job->setTextData(secret);
        return job;
    });
    if (!answered(*operation))
        throw Failure(QStringLiteral("无法保存密码到密码存储: %1").arg(timeoutText(m_wait)));
    if (operation->outcome.error != QKeychain::NoError)
        throw Failure(QStringLiteral("无法保存密码到密码存储: %1").arg(operation->outcome.errorText));
}

} // namespace platform
