#include "infra/audio/QtAudioRecording.h"

#include "core/Error.h"
#include "infra/audio/AudioFileWriter.h"
#include "infra/audio/FFmpegLibrary.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSource>
#include <QIODevice>
#include <QMediaDevices>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <vector>

namespace vantry {
namespace {

using Clock = std::chrono::steady_clock;

// Receives captured bytes on the audio thread and hands whole samples to the writer.
class EncodingSink final : public QIODevice {
public:
    explicit EncodingSink(AudioFileWriter& writer)
        : m_writer(writer) {}

    std::int64_t samples() const {
        const std::lock_guard lock(m_mutex);
        return m_samples;
    }
    // Waits until at least count samples arrived, or until none arrived for stallLimit;
    // true when they all arrived.
    bool waitForSamples(std::int64_t count, Clock::duration stallLimit) {
        std::unique_lock lock(m_mutex);
        while (m_samples < count) {
            const std::int64_t before = m_samples;
            if (!m_arrived.wait_for(lock, stallLimit, [&] { return m_samples != before; })) {
                return false;
            }
        }
        return true;
    }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 length) override {
        std::size_t offset = 0;
        const auto size = static_cast<std::size_t>(length);
        if (m_hasOddByte && size > 0) {
            const std::int16_t sample = static_cast<std::int16_t>(
                static_cast<unsigned char>(m_oddByte) | (static_cast<unsigned char>(data[0]) << 8));
            m_writer.write({&sample, 1});
            offset = 1;
            m_hasOddByte = false;
            count(1);
        }
        const std::size_t whole = (size - offset) / 2;
        if (whole > 0) {
            // QAudioSource hands over suitably aligned buffers of the native sample format.
            m_buffer.resize(whole);
            std::memcpy(m_buffer.data(), data + offset, whole * 2);
            m_writer.write(m_buffer);
            count(static_cast<std::int64_t>(whole));
        }
        if ((size - offset) % 2 == 1) {
            m_oddByte = data[size - 1];
            m_hasOddByte = true;
        }
        return length;
    }

private:
    void count(std::int64_t samples) {
        {
            const std::lock_guard lock(m_mutex);
            m_samples += samples;
        }
        m_arrived.notify_all();
    }

    AudioFileWriter& m_writer;
    std::vector<std::int16_t> m_buffer;
    char m_oddByte = 0;
    bool m_hasOddByte = false;
    mutable std::mutex m_mutex;
    std::condition_variable m_arrived;
    std::int64_t m_samples = 0;
};

class QtAudioRecording final : public AudioRecording {
public:
    QtAudioRecording(std::shared_ptr<AudioThread> thread, std::unique_ptr<AudioFileWriter> writer,
                     int sampleRate, Logger* logger)
        : m_thread(std::move(thread))
        , m_writer(std::move(writer))
        , m_sampleRate(sampleRate)
        , m_logger(logger) {}

    ~QtAudioRecording() override {
        // Qt objects die on the thread they live on.
        m_thread->run([this] {
            if (m_source) {
                m_source->stop();
            }
            m_source.reset();
            m_sink.reset();
        });
    }

    bool prepareToRecord() override {
        bool prepared = false;
        m_thread->run([&] {
            const QAudioDevice device = QMediaDevices::defaultAudioInput();
            if (device.isNull()) {
                return;
            }
            QAudioFormat format;
            format.setSampleRate(m_sampleRate);
            format.setChannelCount(1);
            format.setSampleFormat(QAudioFormat::Int16);
            try {
                m_writer->open();
            } catch (const Error&) {
                return;
            }
            m_sink = std::make_unique<EncodingSink>(*m_writer);
            m_sink->open(QIODevice::WriteOnly);
            m_source = std::make_unique<QAudioSource>(device, format);
            // Small buffers keep the audio that is still in flight at release short.
            m_source->setBufferSize(m_sampleRate * 2 / 50); // 20 ms
            prepared = true;
        });
        return prepared;
    }

    bool record() override {
        bool started = false;
        m_thread->run([&] {
            if (!m_source) {
                return;
            }
            m_startedAt = Clock::now();
            m_source->start(m_sink.get());
            started = m_source->error() == QAudio::NoError;
            m_recording = started;
        });
        return started;
    }

    bool isRecording() const override { return m_recording; }

    double currentTime() const override {
        return m_sink ? double(m_sink->samples()) / m_sampleRate : 0.0;
    }

    void stop() override {
        if (!m_recording.exchange(false)) {
            m_thread->run([this] { m_writer->finish(); });
            return;
        }
        // Everything spoken up to this moment belongs in the file: wait until the stream's
        // position reaches it, however late a busy machine delivers the audio. Only a
        // stream that stops delivering altogether ends the wait.
        const auto now = Clock::now();
        const auto wanted = static_cast<std::int64_t>(
            std::chrono::duration<double>(now - m_startedAt).count() * m_sampleRate);
        if (!m_sink->waitForSamples(wanted, QtAudioRecordingFactory::kDrainSafetyCap) && m_logger) {
            const auto missing = wanted - m_sink->samples();
            m_logger->log("Recorder: the audio input stalled at stop; the last " +
                          std::to_string(missing * 1000 / m_sampleRate) + " ms may be missing");
        }
        m_thread->run([this] {
            m_source->stop();
            m_writer->finish();
        });
    }

private:
    std::shared_ptr<AudioThread> m_thread;
    std::unique_ptr<AudioFileWriter> m_writer;
    int m_sampleRate;
    Logger* m_logger;
    std::unique_ptr<EncodingSink> m_sink;
    std::unique_ptr<QAudioSource> m_source;
    Clock::time_point m_startedAt;
    std::atomic<bool> m_recording{false};
};

} // namespace

QtAudioRecordingFactory::QtAudioRecordingFactory(Logger* logger, FFmpegSource ffmpeg)
    : m_thread(std::make_shared<AudioThread>())
    , m_logger(logger)
    , m_ffmpeg(ffmpeg ? std::move(ffmpeg) : FFmpegSource(&FFmpegLibrary::shared)) {}

std::jthread QtAudioRecordingFactory::prepareInBackground() const {
    return std::jthread([ffmpeg = m_ffmpeg, thread = m_thread] {
        // Asking for the default input opens the connection to the audio server, which the
        // first recording would otherwise wait for.
        thread->run([] { static_cast<void>(QMediaDevices::defaultAudioInput()); });
        try {
            ffmpeg();
        } catch (const Error&) {
            // Said when a recording asks for it, which then falls back to WAV.
        }
    });
}

std::unique_ptr<AudioRecording>
QtAudioRecordingFactory::create(const std::filesystem::path& file,
                                const RecorderCandidate& candidate) {
    auto writer = candidate.format == RecorderCandidate::Format::aacInMpeg4
                      ? makeAacFileWriter(file, candidate.sampleRate, m_ffmpeg())
                      : makeWavFileWriter(file, candidate.sampleRate);
    return std::make_unique<QtAudioRecording>(m_thread, std::move(writer), candidate.sampleRate,
                                              m_logger);
}

} // namespace vantry
