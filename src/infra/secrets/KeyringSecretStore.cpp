/*
 * Carries out SecretStore's three calls as QtKeychain jobs under one service name, each job keyed
 * by the secret's name. Every call creates a job, hands it to start() and returns at once. When
 * the job finishes, its result is mapped from QtKeychain's error codes onto an Outcome and passed
 * to the caller's callback.
 */
#include "infra/secrets/KeyringSecretStore.h"

#include <qt6keychain/keychain.h>

namespace vantry {
namespace {

// Turns a failed job into a failed Outcome; a blank error string from the keyring is replaced, so
// the caller always has a reason to show.
SecretStore::Outcome failure(const QKeychain::Job& job) {
    SecretStore::Outcome outcome;
    outcome.error = job.errorString().toStdString();
    if (outcome.error.empty()) {
        outcome.error = "the keyring refused the request";
    }
    return outcome;
}

// Starts a job that deletes itself once its callback has run.
template <typename Job, typename OnFinished> void start(Job* job, OnFinished onFinished) {
    job->setAutoDelete(true);
    // Plain-file storage is switched off, so without a keyring the job fails rather than writing
    // the secret somewhere else.
    job->setInsecureFallback(false);
    // The job is the connection's context object, so the callback is dropped together with the
    // job; the lambda owns onFinished until then.
    QObject::connect(job, &QKeychain::Job::finished, job,
                     [job, onFinished = std::move(onFinished)] { onFinished(*job); });
    job->start();
}

} // namespace

KeyringSecretStore::KeyringSecretStore(QString service)
    : m_service(std::move(service)) {}

void KeyringSecretStore::read(const std::string& name, Done done) {
    auto* job = new QKeychain::ReadPasswordJob(m_service);
    job->setKey(QString::fromStdString(name));
    start(job, [done = std::move(done)](const QKeychain::ReadPasswordJob& finished) {
        // A name with no entry is not an error: it succeeds with no secret.
        if (finished.error() == QKeychain::EntryNotFound) {
            done(Outcome::success());
        } else if (finished.error() != QKeychain::NoError) {
            done(failure(finished));
        } else {
            done(Outcome::success(finished.textData().toStdString()));
        }
    });
}

void KeyringSecretStore::write(const std::string& name, const std::string& secret, Done done) {
    auto* job = new QKeychain::WritePasswordJob(m_service);
    job->setKey(QString::fromStdString(name));
    job->setTextData(QString::fromStdString(secret));
    start(job, [done = std::move(done)](const QKeychain::WritePasswordJob& finished) {
        done(finished.error() == QKeychain::NoError ? Outcome::success() : failure(finished));
    });
}

void KeyringSecretStore::remove(const std::string& name, Done done) {
    auto* job = new QKeychain::DeletePasswordJob(m_service);
    job->setKey(QString::fromStdString(name));
    start(job, [done = std::move(done)](const QKeychain::DeletePasswordJob& finished) {
        // Deleting a name that holds nothing counts as done, so remove() can be repeated without
        // failing.
        const bool gone =
            finished.error() == QKeychain::NoError || finished.error() == QKeychain::EntryNotFound;
        done(gone ? Outcome::success() : failure(finished));
    });
}

} // namespace vantry
