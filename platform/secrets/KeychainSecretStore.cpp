#include "platform/core/ContextDelivery.h"
#include "platform/core/Failure.h"
#include "platform/secrets/SecretServiceRead.h"
#include "platform/secrets/SecretStore.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QSemaphore>
#include <QThread>
#include <QTimer>
#include <qt6keychain/keychain.h>

#include <mutex>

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

// QtKeychain's jobs started and not yet finished. QtKeychain runs its jobs
// one after the other, so a read it queues behind a write reads what was
// written. A read straight from the Secret Service would overtake them: the
// store's thread runs the next operation while it waits for a job (or after
// it gave up on one). Only the store's thread touches the count.
int unfinishedKeychainJobs = 0;

// Runs the job on the store's thread and waits for it there, at most
// `wait`. A job that does not answer in time finishes (and deletes itself)
// on that thread later.
JobOutcome runBounded(QKeychain::Job *job, std::chrono::milliseconds wait)
{
    ++unfinishedKeychainJobs;
    QObject::connect(job, &QKeychain::Job::finished, job, [] { --unfinishedKeychainJobs; });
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

// Reads the secret under `key` on the store's thread: straight from the
// Secret Service where that settles it, else through QtKeychain's job (and
// always so while one of its jobs is under way). `entryFound` as
// readFromSecretService() runs it.
std::function<JobOutcome()> readOnStoresThread(const QString &service, const QString &key, std::chrono::milliseconds wait,
                                               std::function<void()> entryFound = {})
{
    return [service, key, wait, entryFound = std::move(entryFound)] {
        const SecretServiceRead direct =
            unfinishedKeychainJobs == 0 ? readFromSecretService(service, key, wait, entryFound) : SecretServiceRead{};
        JobOutcome outcome;
        switch (direct.outcome) {
        case SecretServiceRead::Outcome::Found:
            outcome.answered = true;
            outcome.secret = direct.secret;
            return outcome;
        case SecretServiceRead::Outcome::NoEntry:
            outcome.answered = true;
            outcome.error = QKeychain::EntryNotFound;
            return outcome;
        case SecretServiceRead::Outcome::TimedOut: return outcome;
        case SecretServiceRead::Outcome::LeftToQtKeychain: break;
        }
        auto *job = new QKeychain::ReadPasswordJob(service);
        job->setKey(key);
        return runBounded(job, wait);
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

// One job of the store's thread, and its outcome for whoever waits or
// asked to be told.
struct KeychainSecretStore::Operation
{
    QSemaphore done;
    JobOutcome outcome; // written by the store's thread before `done`

    // Runs `then` on the store's thread once the job has ended, or here at
    // once when it has ended already.
    void whenEnded(std::function<void()> then)
    {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            if (!ended) {
                afterEnd = std::move(then);
                return;
            }
        }
        then();
    }

    // Called by the store's thread once `outcome` is written.
    void end()
    {
        std::function<void()> then;
        {
            const std::lock_guard<std::mutex> lock(mutex);
            ended = true;
            then = std::move(afterEnd);
        }
        done.release();
        if (then)
            then();
    }

private:
    std::mutex mutex;
    bool ended = false;
    std::function<void()> afterEnd;
};

KeychainSecretStore::KeychainSecretStore(QString service, std::chrono::milliseconds wait)
    : m_service(std::move(service))
    , m_wait(wait)
{}

KeychainSecretStore::~KeychainSecretStore() = default; // a job posted and not waited for ends on its own

std::shared_ptr<KeychainSecretStore::Operation> KeychainSecretStore::post(std::function<void(Operation &)> run,
                                                                          std::function<void()> then)
{
    auto operation = std::make_shared<Operation>();
    QMetaObject::invokeMethod(
        keychainJobs(),
        [operation, run = std::move(run), then = std::move(then)] {
            run(*operation);
            operation->end();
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
    m_ahead = postRead(key, std::move(then));
}

std::shared_ptr<KeychainSecretStore::Operation> KeychainSecretStore::postRead(const QString &key, std::function<void()> then)
{
    // `then` runs once: as the read straight from the Secret Service finds
    // the entry and only waits for the service from there on, else after
    // the read. Only the store's thread runs it.
    auto pending = std::make_shared<std::function<void()>>(std::move(then));
    auto once = [pending] {
        if (const std::function<void()> run = std::exchange(*pending, nullptr))
            run();
    };
    return post([read = readOnStoresThread(m_service, key, m_wait, once)](Operation &operation) { operation.outcome = read(); },
                once);
}

std::shared_ptr<KeychainSecretStore::Operation> KeychainSecretStore::takeOrPostRead(const QString &key)
{
    return m_ahead && m_aheadKey == key ? std::exchange(m_ahead, nullptr) : postRead(key);
}

namespace {

// What a read's job came to, or why it did not answer.
SecretLookup lookupOf(bool answered, const JobOutcome &result, std::chrono::milliseconds wait)
{
    SecretLookup lookup;
    if (!answered)
        lookup.problem = QStringLiteral("无法读取密码存储: %1").arg(timeoutText(wait));
    else if (result.error == QKeychain::NoError)
        lookup.secret = result.secret;
    else if (result.error != QKeychain::EntryNotFound)
        lookup.problem = QStringLiteral("无法读取密码存储: %1").arg(result.errorText);
    return lookup;
}

} // namespace

std::optional<QString> KeychainSecretStore::read(const QString &key)
{
    // Looked up ahead: only its answer is waited for.
    const std::shared_ptr<Operation> operation = takeOrPostRead(key);
    SecretLookup lookup = lookupOf(answered(*operation), operation->outcome, m_wait);
    if (!lookup.problem.isEmpty())
        throw Failure(lookup.problem);
    return lookup.secret;
}

void KeychainSecretStore::readLater(const QString &key, QObject *context, std::function<void(const SecretLookup &)> done)
{
    const std::shared_ptr<Operation> operation = takeOrPostRead(key);
    // The job itself gives up after the wait, so `done` always comes.
    operation->whenEnded([operation, delivery = ContextDelivery(context), done = std::move(done), wait = m_wait] {
        SecretLookup lookup = lookupOf(operation->outcome.answered, operation->outcome, wait);
        delivery.deliver([done, lookup = std::move(lookup)] { done(lookup); });
    });
}

namespace {

// Why a write's job did not store the secret, or empty when it did.
QString writeProblemOf(bool answered, const JobOutcome &result, std::chrono::milliseconds wait)
{
    if (!answered)
        return QStringLiteral("无法保存密码到密码存储: %1").arg(timeoutText(wait));
    if (result.error != QKeychain::NoError)
        return QStringLiteral("无法保存密码到密码存储: %1").arg(result.errorText);
    return QString();
}

} // namespace

std::shared_ptr<KeychainSecretStore::Operation> KeychainSecretStore::postWrite(const QString &key, const QString &secret)
{
    if (m_aheadKey == key)
        m_ahead.reset(); // what was looked up ahead is old now
    return post([service = m_service, key, secret, wait = m_wait](Operation &written) {
        auto *job = new QKeychain::WritePasswordJob(service);
        job->setKey(key);
        job->setTextData(secret);
        written.outcome = runBounded(job, wait);
    });
}

void KeychainSecretStore::write(const QString &key, const QString &secret)
{
    const std::shared_ptr<Operation> operation = postWrite(key, secret);
    const QString problem = writeProblemOf(answered(*operation), operation->outcome, m_wait);
    if (!problem.isEmpty())
        throw Failure(problem);
}

void KeychainSecretStore::writeLater(const QString &key, const QString &secret, QObject *context,
                                     std::function<void(const QString &)> done)
{
    const std::shared_ptr<Operation> operation = postWrite(key, secret);
    // Nothing waits here: the store's thread tells once the job has ended,
    // and the job gives up after the store's wait, so `done` always comes.
    operation->whenEnded([operation, delivery = ContextDelivery(context), done = std::move(done), wait = m_wait] {
        QString problem = writeProblemOf(operation->outcome.answered, operation->outcome, wait);
        delivery.deliver([done, problem = std::move(problem)] { done(problem); });
    });
}

} // namespace platform
