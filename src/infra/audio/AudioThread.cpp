/*
 * Owns a QThread with its own event loop plus a QObject living there, which is the target of
 * queued calls.
 */
#include "infra/audio/AudioThread.h"

#include <QMetaObject>

namespace vantry {

AudioThread::AudioThread() {
    m_thread.setObjectName(QStringLiteral("Vantry audio"));
    m_context = new QObject;
    m_context->moveToThread(&m_thread);
    QObject::connect(&m_thread, &QThread::finished, m_context, &QObject::deleteLater);
    m_thread.start();
}

AudioThread::~AudioThread() {
    m_thread.quit();
    m_thread.wait();
}

void AudioThread::run(const std::function<void()>& task) {
    // Blocking on its own thread would deadlock, so such calls run inline.
    if (QThread::currentThread() == &m_thread) {
        task();
        return;
    }
    QMetaObject::invokeMethod(m_context, task, Qt::BlockingQueuedConnection);
}

} // namespace vantry
