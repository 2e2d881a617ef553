// The capture flow against a real backend on loopback that fails in the ways networks and
// services do: which failures are tried again, how often and after what pause, what the
// user finally sees, and whether the recording is kept. The providers, the HTTP session and
// the kept recordings are the real ones; the recorder and the paster are the view model's
// fakes, and the pauses between attempts are recorded instead of slept.
#include "AppFakes.h"
#include "core/ShutdownError.h"
#include "infra/http/RetryingHttpSender.h"
#include "infra/transcription/ElevenLabsTranscriptionProvider.h"
#include "support/LoopbackHttpServer.h"
#include "support/NamedCase.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <thread>

namespace vantry {
namespace {

using namespace std::chrono;
using test::PrintTo;
using Lines = std::vector<std::string>;

// Accepts each connection, reads the request's headers and resets the connection.
class ResettingServer {
public:
    // The listener is bound on loopback, and baseUrl reports m_port. Each retry opens a new
    // connection, so connections counts the attempts.
    ResettingServer() {
        m_listener = test::boundLoopbackSocket(m_port);
        ::listen(m_listener, 8);
        // The loop runs until accept fails, which happens once the destructor shuts the listener
        // down.
        m_thread = std::thread([this] {
            for (;;) {
                const int client = ::accept(m_listener, nullptr, nullptr);
                if (client < 0) {
                    return;
                }
                // The counter is atomic because the test thread reads it while this thread writes
                // it.
                ++connections;
                std::string received;
                char buffer[4096];
                // The headers are read before the reset, so the client sees its request cut off
                // after sending it ("reset by peer"), not a refused connection. A read of zero or
                // less stops the loop early.
                while (received.find("\r\n\r\n") == std::string::npos) {
                    const ssize_t n = ::read(client, buffer, sizeof buffer);
                    if (n <= 0) {
                        break;
                    }
                    received.append(buffer, static_cast<std::size_t>(n));
                }
                // SO_LINGER with a zero timeout makes close send RST at once.
                const linger reset{1, 0}; // close with RST instead of FIN
                ::setsockopt(client, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
                ::close(client);
            }
        });
    }
    // The shutdown makes the blocked accept fail, so the thread returns and join does not hang.
    ~ResettingServer() {
        ::shutdown(m_listener, SHUT_RDWR);
        ::close(m_listener);
        m_thread.join();
    }
    std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(m_port); }
    std::atomic<int> connections{0};

private:
    int m_listener = -1;
    int m_port = 0;
    std::thread m_thread;
};

// refuses points at a closed port, resets at ResettingServer, stalls holds each request until
// released, and answers gives the scripted answers.
enum class Backend { refuses, resets, stalls, answers };

struct Answer {
    int status;
    std::string retryAfter; // empty: no header
    std::string body;
};

struct RetryCase {
    const char* name;
    Backend backend;
    // Each request takes the next answer, and the last answer repeats.
    std::vector<Answer> answers; // in turn; the last one repeats
    int attempts;
    std::vector<milliseconds> pauses;
    AppStatus status;
    bool kept;
    // The first three log lines of the capture are not part of this list.
    Lines lines; // after "Capture: finish requested"; '*' matches any text
};

// Whether text matches a pattern in which '*' stands for any run of characters.
bool matches(std::string_view pattern, std::string_view text) {
    const auto star = pattern.find('*');
    if (star == std::string_view::npos) {
        return pattern == text;
    }
    if (text.substr(0, star) != pattern.substr(0, star)) {
        return false;
    }
    for (std::size_t at = star; at <= text.size(); ++at) {
        if (matches(pattern.substr(star + 1), text.substr(at))) {
            return true;
        }
    }
    return false;
}

class RetryAndKeepTest : public testing::TestWithParam<RetryCase> {
protected:
    test::AppHarness app;
    // Each pause the sender asks for, in order, collected in place of sleeping.
    std::vector<milliseconds> pauses;

    // The request timeout is 0.3 s, so a stalled attempt ends after about 300 ms. This matches the
    // "3* milliseconds" lines in the table.
    void useBackend(const std::string& baseUrl) {
        const auto configuration =
            AppConfiguration::fromValues({{"ELEVENLABS_API_KEY", "retry-key"},
                                          {"ELEVENLABS_API_BASE_URL", baseUrl},
                                          {"TRANSCRIPTION_REQUEST_TIMEOUT_SECONDS", "0.3"}});
        const auto sender = std::make_shared<RetryingHttpSender>(
            std::make_shared<HttpSession>(), app.logger,
            [this](milliseconds pause) { pauses.push_back(pause); });
        // The provider must be set before create, which builds the view model with it.
        app.directProvider =
            std::make_shared<ElevenLabsTranscriptionProvider>(configuration, sender);
        app.create();
    }
};

TEST_P(RetryAndKeepTest, TransientFailuresAreTriedAgainAndAFinalFailureKeepsTheRecording) {
    const RetryCase& c = GetParam();
    test::LoopbackHttpServer server;
    ResettingServer resetting;
    std::atomic<std::size_t> answered{0};
    // In the stall case the handler blocks until releaseStalls, so the client's timeout ends each
    // attempt.
    server.respond([&](const test::LoopbackHttpServer::Request&, httplib::Response& response) {
        if (c.backend == Backend::stalls) {
            server.stallUntilReleased();
            return;
        }
        // answered++ gives the old value, and min clamps it. With two answers, requests 0, 1 and 2
        // get answers 0, 1 and 1.
        const Answer& answer = c.answers[std::min(answered++, c.answers.size() - 1)];
        response.status = answer.status;
        if (!answer.retryAfter.empty()) {
            response.set_header("Retry-After", answer.retryAfter);
        }
        response.set_content(answer.body, "application/json");
    });
    std::string baseUrl = server.baseUrl();
    // For refuses and resets the loopback server stays up but gets no request, so its request list
    // is empty.
    if (c.backend == Backend::refuses) {
        baseUrl = "http://127.0.0.1:" + std::to_string(test::closedLoopbackPort());
    } else if (c.backend == Backend::resets) {
        baseUrl = resetting.baseUrl();
    }
    useBackend(baseUrl);

    // Press and release of the right Option key: one hold, as with the hotkey. Held handlers are
    // let go only after it, so no stall ends early.
    app.rightOption(true);
    app.rightOption(false);
    server.releaseStalls();

    EXPECT_EQ(app.viewModel->status.get(), c.status) << app.viewModel->lastError.get();
    EXPECT_EQ(pauses, c.pauses);
    EXPECT_EQ(app.kept->list().size(), c.kept ? 1U : 0U);
    if (c.kept) {
        // A kept recording is named at the end of the error the user sees.
        EXPECT_TRUE(app.viewModel->lastError.get().ends_with(AppViewModel::kRecordingKeptNote));
    }
    const auto requests = server.requests();
    // A refused connection reaches no server: count the retries the log tells of.
    const Lines logged = app.logger.lines();
    const auto retries = std::count_if(logged.begin(), logged.end(), [](const std::string& line) {
        return line.starts_with("Upload: attempt");
    });
    // Each case counts attempts where it can see them. For refuses, two "Upload: attempt" lines
    // mean 3 attempts.
    const int attempts = c.backend == Backend::resets    ? resetting.connections.load()
                         : c.backend == Backend::refuses ? static_cast<int>(retries) + 1
                                                         : static_cast<int>(requests.size());
    EXPECT_EQ(attempts, c.attempts);
    // Every attempt sends the same bytes: the same boundary and the same audio.
    for (const auto& request : requests) {
        // The Content-Type carries the multipart boundary, so equal headers show that the body was
        // not rebuilt with a new boundary.
        EXPECT_EQ(request.header("Content-Type"), requests.front().header("Content-Type"));
        EXPECT_EQ(request.parts.back().content, "audio");
    }

    Lines lines = app.logger.lines();
    lines.erase(lines.begin(), lines.begin() + 3); // start, recording, finish requested
    ASSERT_EQ(lines.size(), c.lines.size()) << testing::PrintToString(lines);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_TRUE(matches(c.lines[i], lines[i])) << lines[i] << "\n  vs " << c.lines[i];
    }
}

// "Hello there." has 12 characters, which gives the "12 chars" in the success lines.
const std::string kOk = R"({"text":"Hello there."})";

// Across three attempts the sender pauses 1 s, then 3 s. A Retry-After of 2 replaces the first
// pause with 2 s. A Retry-After of 60 is above the 10 s limit, so only one attempt is made. A 401
// is never tried again.
INSTANTIATE_TEST_SUITE_P(
    Backends, RetryAndKeepTest,
    testing::Values(
        RetryCase{"Refuses",
                  Backend::refuses,
                  {},
                  3,
                  {1s, 3s},
                  AppStatus::error,
                  true,
                  {"Upload: attempt 1 of 3 failed (Failed to connect to 127.0.0.1 port *), "
                   "retrying in 1 s",
                   "Upload: attempt 2 of 3 failed (Failed to connect *), retrying in 3 s",
                   "Capture: finish failed: Failed to connect to 127.0.0.1 port *",
                   "Capture: recording kept for a retry (1 kept)"}},
        RetryCase{"Resets",
                  Backend::resets,
                  {},
                  3,
                  {1s, 3s},
                  AppStatus::error,
                  true,
                  {"Upload: attempt 1 of 3 failed (*reset by peer*), retrying in 1 s",
                   "Upload: attempt 2 of 3 failed (*reset by peer*), retrying in 3 s",
                   "Capture: finish failed: *reset by peer*",
                   "Capture: recording kept for a retry (1 kept)"}},
        RetryCase{"Stalls",
                  Backend::stalls,
                  {},
                  3,
                  {1s, 3s},
                  AppStatus::error,
                  true,
                  {"Upload: attempt 1 of 3 failed (Operation timed out after 3* milliseconds "
                   "with 0 bytes received), retrying in 1 s",
                   "Upload: attempt 2 of 3 failed (Operation timed out *), retrying in 3 s",
                   "Capture: finish failed: Operation timed out after 3* milliseconds with 0 "
                   "bytes received",
                   "Capture: recording kept for a retry (1 kept)"}},
        RetryCase{
            "ServiceUnavailableTwiceThenOk",
            Backend::answers,
            {{503, "", R"({"detail":"busy"})"}, {503, "", R"({"detail":"busy"})"}, {200, "", kOk}},
            3,
            {1s, 3s},
            AppStatus::idle,
            false,
            {"Upload: attempt 1 of 3 failed (HTTP 503), retrying in 1 s",
             "Upload: attempt 2 of 3 failed (HTTP 503), retrying in 3 s",
             "Capture: transcription success (12 chars)"}},
        RetryCase{"TooManyRequestsWithRetryAfter",
                  Backend::answers,
                  {{429, "2", R"({"detail":"slow down"})"}, {200, "", kOk}},
                  2,
                  {2s},
                  AppStatus::idle,
                  false,
                  {"Upload: attempt 1 of 3 failed (HTTP 429), retrying in 2 s",
                   "Capture: transcription success (12 chars)"}},
        RetryCase{"RetryAfterLongerThanTenSecondsIsNotWaitedFor",
                  Backend::answers,
                  {{429, "60", R"({"detail":"quota"})"}},
                  1,
                  {},
                  AppStatus::error,
                  true,
                  {"Capture: finish failed: ElevenLabs request failed (429): quota",
                   "Capture: recording kept for a retry (1 kept)"}},
        RetryCase{"UnauthorizedIsNotRetried",
                  Backend::answers,
                  {{401, "", R"({"detail":"Invalid API key"})"}},
                  1,
                  {},
                  AppStatus::error,
                  true,
                  {"Capture: finish failed: ElevenLabs request failed (401): Invalid API key",
                   "Capture: recording kept for a retry (1 kept)"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Quitting ends a pause between attempts at once, like a transfer: the capture fails as a
// quit one and its recording is kept.
TEST(RetryingHttpSenderTest, QuitEndsThePauseAtOnce) {
    test::LoopbackHttpServer server;
    server.respond(503, R"({"detail":"busy"})");
    test::RecordingLogger logger;
    const auto session = std::make_shared<HttpSession>();
    // No pause callback is given here, so the sender really waits. One pause of one hour allows
    // two attempts, as "of 2" in the log shows.
    const RetryingHttpSender sender(session, logger, {{hours(1)}, seconds(10)});
    std::thread quit([&] {
        // The abort waits for the first request and its log line, so it lands during the hour's
        // pause and not before the first attempt.
        while (server.requests().empty() || logger.lines().empty()) {
            std::this_thread::sleep_for(milliseconds(5));
        }
        session->abortAll();
    });
    HttpRequest request;
    request.url = server.baseUrl() + "/v1/speech-to-text";
    request.method = "POST";
    request.body = "audio";
    // abortAll ends the pause, and send throws ShutdownError without making a second request.
    EXPECT_THROW(sender.send(request), ShutdownError);
    quit.join();
    EXPECT_EQ(server.requests().size(), 1U);
    EXPECT_EQ(logger.lines(),
              Lines{"Upload: attempt 1 of 2 failed (HTTP 503), retrying in 3600 s"});
}

} // namespace
} // namespace vantry
