// Prints how long one save of a full history keeps the caller (the GUI thread) busy, and
// how much memory a 100 MB error answer costs.
#include "infra/storage/QSettingsUserDefaults.h"
#include "infra/storage/TranscriptionHistoryStore.h"
#include "infra/transcription/ElevenLabsTranscriptionProvider.h"
#include "support/LoopbackHttpServer.h"
#include "support/TemporaryDirectory.h"

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

using namespace std::chrono;

// Peak resident set size of the whole process so far, in kilobytes as Linux reports ru_maxrss; it
// never falls, so a later reading only shows growth above the highest earlier peak.
long peakResidentKilobytes() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

void benchSaves() {
    vantry::test::TemporaryDirectory directory;
    vantry::QSettingsUserDefaults defaults(directory / "Vantry/Vantry.conf");
    vantry::TranscriptionHistoryStore history(defaults);
    const std::string sentence(2000, 's');
    // Fills the history to kMaxItems entries first, so every timed add below works on a full
    // history.
    for (std::size_t i = 0; i < vantry::TranscriptionHistoryStore::kMaxItems; ++i) {
        history.add(sentence);
    }
    std::vector<double> millis;
    for (int i = 0; i < 30; ++i) {
        const auto start = steady_clock::now();
        // Each timed entry gets its index appended, so no two of the 30 texts are the same.
        history.add(sentence + std::to_string(i));
        millis.push_back(duration<double, std::milli>(steady_clock::now() - start).count());
    }
    // After sorting, index 15 of the 30 samples is taken as the median and the last as the
    // maximum.
    std::sort(millis.begin(), millis.end());
    std::printf(
        "save of a full history (%zu items, %ju bytes): median %.1f ms, max %.1f ms\n",
        history.items().size(),
        static_cast<std::uintmax_t>(std::filesystem::file_size(directory / "Vantry/Vantry.conf")),
        millis[millis.size() / 2], millis.back());
}

void benchHugeErrorBody() {
    vantry::test::TemporaryDirectory directory;
    vantry::test::LoopbackHttpServer server;
    server.respond([](const auto&, httplib::Response& response) {
        response.status = 500;
        // Declares a 100 MiB body and fills it with 64 KiB writes of the same chunk, 1600 in all,
        // so the server never builds the whole body in memory.
        response.set_content_provider(100 * 1024 * 1024, "text/plain",
                                      [](std::size_t, std::size_t, httplib::DataSink& sink) {
                                          static const std::string chunk(64 * 1024, 'e');
                                          return sink.write(chunk.data(), chunk.size());
                                      });
    });
    const auto configuration = vantry::AppConfiguration::fromValues(
        {{"ELEVENLABS_API_KEY", "k"}, {"ELEVENLABS_API_BASE_URL", server.baseUrl()}});
    vantry::ElevenLabsTranscriptionProvider provider(configuration,
                                                     std::make_shared<vantry::HttpSession>());
    // Read before the call, so the printed growth is how far the transcribe call, reading the
    // error answer included, pushed the peak up.
    const long before = peakResidentKilobytes();
    std::string outcome;
    try {
        provider.transcribe({directory.write("a.m4a", "audio"), "", "", {}, {}});
    } catch (const vantry::Error& error) {
        outcome = error.description();
    }
    // Kilobytes are divided by 1024 to give MiB, and %.60s shows at most the first 60 characters
    // of the error text.
    std::printf("100 MB error answer: peak memory grew by %ld MiB; error text %zu bytes: %.60s\n",
                (peakResidentKilobytes() - before) / 1024, outcome.size(), outcome.c_str());
}

} // namespace

int main() {
    benchHugeErrorBody(); // first, so the peak it reports is its own
    benchSaves();
}
