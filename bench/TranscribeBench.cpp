// Prints how long transcribe() takes until a loopback server has the whole request, and
// the peak memory the calling thread allocates meanwhile, for short and long recordings.
#include "RawHttpSink.h"
#include "infra/transcription/ElevenLabsTranscriptionProvider.h"
#include "infra/transcription/ProxyTranscriptionProvider.h"
#include "support/TemporaryDirectory.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <vector>

namespace {

// Per-thread allocation accounting through the global operator new.
thread_local std::size_t t_current = 0;
// t_current is the sum of live bytes this thread got from operator new, t_peak the highest that
// sum has reached; main resets t_peak before each call.
thread_local std::size_t t_peak = 0;

// Puts a header of sizeof(std::max_align_t) bytes before each block holding the requested size, so
// release() knows how much to subtract and the returned pointer keeps malloc's alignment; with a
// 16-byte header, new(100) mallocs 116 bytes.
void* allocate(std::size_t size) {
    auto* block = static_cast<std::size_t*>(std::malloc(size + sizeof(std::max_align_t)));
    if (!block) {
        throw std::bad_alloc();
    }
    *block = size;
    t_current += size;
    t_peak = std::max(t_peak, t_current);
    return reinterpret_cast<char*>(block) + sizeof(std::max_align_t);
}

// The size is read back from the header; the std::min below keeps the unsigned counter from
// wrapping below zero when a thread frees more than it allocated.
void release(void* pointer) {
    if (!pointer) {
        return;
    }
    auto* block =
        reinterpret_cast<std::size_t*>(static_cast<char*>(pointer) - sizeof(std::max_align_t));
    t_current -= std::min(t_current, *block); // blocks may move between threads
    std::free(block);
}

} // namespace

void* operator new(std::size_t size) {
    return allocate(size);
}
void* operator new[](std::size_t size) {
    return allocate(size);
}
void operator delete(void* pointer) noexcept {
    release(pointer);
}
void operator delete[](void* pointer) noexcept {
    release(pointer);
}
// The sized forms ignore the size passed in and use the one stored in the header, like the unsized
// ones.
void operator delete(void* pointer, std::size_t) noexcept {
    release(pointer);
}
void operator delete[](void* pointer, std::size_t) noexcept {
    release(pointer);
}

int main() {
    using namespace std::chrono;
    vantry::test::TemporaryDirectory directory;
    RawHttpSink server;
    const auto session = std::make_shared<vantry::HttpSession>();
    const auto configuration = vantry::AppConfiguration::fromValues({
        {"ELEVENLABS_API_KEY", "bench"},
        {"ELEVENLABS_API_BASE_URL", server.baseUrl()},
        {"TRANSCRIPTION_PROXY_URL", server.baseUrl() + "/proxy"},
    });
    vantry::ElevenLabsTranscriptionProvider direct(configuration, session);
    vantry::ProxyTranscriptionProvider proxy(configuration, session);

    struct Recording {
        const char* format;
        const char* extension;
        std::size_t bytesPerSecond;
    };
    // Bytes per second of each format: a 10 s AAC file is 120,000 bytes, a 120 s WAV file
    // 3,840,000.
    const Recording formats[] = {{"AAC", "m4a", 12'000}, {"WAV", "wav", 32'000}};
    constexpr int kRuns = 30;

    std::printf("%-6s %-4s %8s %10s %12s %12s %14s\n", "backend", "fmt", "seconds", "bytes",
                "median ms", "p90 ms", "peak extra KiB");
    for (const auto& format : formats) {
        for (const int seconds : {10, 120}) {
            const std::size_t size = format.bytesPerSecond * static_cast<std::size_t>(seconds);
            const auto file =
                directory.write(std::string("rec.") + format.extension, std::string(size, '\x5a'));
            for (auto* provider :
                 std::initializer_list<vantry::TranscriptionProvider*>{&direct, &proxy}) {
                std::vector<double> times;
                std::size_t peak = 0;
                for (int run = 0; run < kRuns; ++run) {
                    // Setting t_peak to t_current makes the peak after the call measure only what
                    // this call added on top of what was already live.
                    const std::size_t before = t_current;
                    t_peak = t_current;
                    const auto start = steady_clock::now();
                    provider->transcribe({file, "prompt", "context", {"a", "b"}, "en-US"});
                    const std::size_t callPeak = t_peak;
                    // The time is taken from when the server had the whole request, not from when
                    // transcribe() returned.
                    const auto received = server.lastReceivedAt();
                    times.push_back(duration<double, std::milli>(received - start).count());
                    peak = std::max(peak, callPeak - before);
                }
                std::sort(times.begin(), times.end());
                // With 30 runs the median is sorted sample 15 and the 90th percentile sample 27;
                // the last column is the largest rise over all runs, in KiB.
                std::printf("%-7s %-4s %8d %10zu %12.2f %12.2f %14.0f\n",
                            provider == &direct ? "direct" : "proxy", format.format, seconds, size,
                            times[times.size() / 2], times[times.size() * 9 / 10], peak / 1024.0);
            }
        }
    }
    return 0;
}
