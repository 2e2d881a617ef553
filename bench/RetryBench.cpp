// Prints the timings of retried uploads with the real schedule: when each attempt reached
// a loopback backend that answers 503 twice then 200, or 429 with Retry-After: 2 then 200,
// how long three refused connections take in all, and how soon a quit ends a pause.
#include "core/ShutdownError.h"
#include "infra/http/RetryingHttpSender.h"
#include "support/LoopbackHttpServer.h"
#include "support/RecordingLogger.h"

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono;
using vantry::test::LoopbackHttpServer;

// Builds the upload every case sends: a POST of a 64 KiB body to the speech-to-text path under the
// given base URL, with a 5 s timeout per request.
vantry::HttpRequest uploadTo(const std::string& baseUrl) {
    vantry::HttpRequest request;
    request.method = "POST";
    request.url = baseUrl + "/v1/speech-to-text";
    request.body = std::string(64 * 1024, 'a');
    request.timeoutSeconds = 5;
    return request;
}

// Elapsed time between two steady-clock readings in fractional seconds, e.g. 1500 ms apart gives
// 1.5.
double secondsBetween(steady_clock::time_point from, steady_clock::time_point to) {
    return duration<double>(to - from).count();
}

// Answers from the list in turn; prints when each attempt arrived and the total.
void answeredInTurn(const char* name, std::vector<std::pair<int, std::string>> answers) {
    LoopbackHttpServer server;
    // Index of the next answer; the server's handler reads and advances it, so it is atomic.
    std::atomic<std::size_t> next{0};
    server.respond([&](const LoopbackHttpServer::Request&, httplib::Response& response) {
        // Once the list is used up the last answer repeats: with three answers, the fourth and
        // later requests get the third.
        const auto& [status, retryAfter] = answers[std::min(next++, answers.size() - 1)];
        response.status = status;
        // An empty second element means no Retry-After header is sent.
        if (!retryAfter.empty()) {
            response.set_header("Retry-After", retryAfter);
        }
        response.set_content(R"({"text":"ok"})", "application/json");
    });
    vantry::test::RecordingLogger logger;
    const vantry::RetryingHttpSender sender(std::make_shared<vantry::HttpSession>(), logger);
    const auto start = steady_clock::now();
    const auto response = sender.send(uploadTo(server.baseUrl()));
    const auto end = steady_clock::now();
    std::printf("%-34s status %ld after %.3f s; attempts at", name, response.statusCode,
                secondsBetween(start, end));
    // Each request's arrival is printed relative to the start of send(), so the gaps between them
    // show the pauses the sender took.
    for (const auto& request : server.requests()) {
        std::printf(" %.3f", secondsBetween(start, request.receivedAt));
    }
    std::printf(" s\n");
}

} // namespace

int main() {
    answeredInTurn("503, 503, then 200:", {{503, ""}, {503, ""}, {200, ""}});
    answeredInTurn("429 (Retry-After: 2), then 200:", {{429, "2"}, {200, ""}});

    {
        vantry::test::RecordingLogger logger;
        const vantry::RetryingHttpSender sender(std::make_shared<vantry::HttpSession>(), logger);
        const auto start = steady_clock::now();
        // The refused connections end in a TransportError, which is swallowed: only the elapsed
        // time is printed.
        try {
            sender.send(
                uploadTo("http://127.0.0.1:" + std::to_string(vantry::test::closedLoopbackPort())));
        } catch (const vantry::TransportError&) {
        }
        std::printf("%-34s failed after %.3f s\n",
                    "refused three times:", secondsBetween(start, steady_clock::now()));
    }

    {
        LoopbackHttpServer server;
        server.respond(503, R"({"detail":"busy"})");
        vantry::test::RecordingLogger logger;
        // Kept in its own variable so the main thread can call abortAll() on the same session the
        // sender uses.
        const auto session = std::make_shared<vantry::HttpSession>();
        const vantry::RetryingHttpSender sender(session, logger);
        steady_clock::time_point abortedAt;
        std::thread upload([&] {
            try {
                sender.send(uploadTo(server.baseUrl()));
            } catch (const vantry::ShutdownError&) {
            }
        });
        // Polls every millisecond until the sender has logged something, which this bench takes as
        // the sign that the first 503 came back and a pause began.
        while (logger.lines().empty()) {
            std::this_thread::sleep_for(milliseconds(1));
        }
        std::this_thread::sleep_for(milliseconds(300)); // well inside the 1 s pause
        abortedAt = steady_clock::now();
        // Aborting the shared session ends the upload thread's send() with a ShutdownError; the
        // printed figure is the time from here until join() returns.
        session->abortAll();
        upload.join();
        std::printf("%-34s ended %.1f ms after the quit\n", "quit during a pause:",
                    secondsBetween(abortedAt, steady_clock::now()) * 1000.0);
    }
    return 0;
}
