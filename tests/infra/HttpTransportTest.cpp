/*
 * Drives both transcription providers and the bare HttpSession against loopback servers that
 * misbehave in chosen ways. Each fault must end in a TransportError whose description starts with
 * curl's text and never contains the key. It must also end within the configured timeout plus a
 * margin, without large growth in peak memory. A second suite checks which base URLs and keys lead
 * to a request at all, and how the key header arrives. A redirect test checks that a 302 is
 * reported and not followed. The HttpSession tests cover scheme refusal, passing any status
 * through, and abortAll ending a stalled transfer with ShutdownError.
 */
#include "core/ShutdownError.h"
#include "infra/transcription/ElevenLabsTranscriptionProvider.h"
#include "infra/transcription/ProxyTranscriptionProvider.h"
#include "support/LoopbackHttpServer.h"
#include "support/NamedCase.h"
#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <future>
#include <optional>

namespace vantry {
namespace {

using namespace std::chrono;
using test::LoopbackHttpServer;
using test::PrintTo;

// One of the two providers on a session of its own.
std::unique_ptr<TranscriptionProvider> makeProvider(bool proxy,
                                                    const AppConfiguration& configuration) {
    // A fresh session per provider, so no case shares a session with another.
    const auto session = std::make_shared<HttpSession>();
    if (proxy) {
        return std::make_unique<ProxyTranscriptionProvider>(configuration, session);
    }
    return std::make_unique<ElevenLabsTranscriptionProvider>(configuration, session);
}

// Timeout for the stalling and closing cases; the two size-cap cases use 20 seconds instead.
constexpr double kTimeoutSeconds = 0.3;
// Generous: these machines are shared. What matters is that nothing hangs.
constexpr auto kMargin = seconds(5);

// Each value picks, in HttpTransportTest::baseUrl, which server and handler the request meets; the
// instantiation pairs each fault with both providers.
enum class Fault {
    refused,
    stallBeforeHeaders,
    stallInBody,
    closeMidResponse,
    resetMidBody,
    hugeBody,
    endlessBody
};

// Serves one connection by hand: reads the whole request, sends the start of an answer,
// then resets the connection (RST, not a clean close).
class ResettingServer {
public:
    // The zeroed address asks for port 0, so the kernel picks a free loopback port, which
    // getsockname reads back; a backlog of 1 is enough for the one connection served.
    ResettingServer() {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_listener, 1);
        // length must start at the buffer's size; getsockname then overwrites address with the
        // assigned port.
        socklen_t length = sizeof address;
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        // Started only once the socket listens, so a client connecting right after construction is
        // queued by the backlog rather than refused.
        m_thread = std::thread([this] { serveOne(); });
    }
    // shutdown on the listener is there to wake a thread still blocked in accept when no client
    // came, so join returns; close follows join so the descriptor is not reused while the thread
    // may still hold it.
    ~ResettingServer() {
        ::shutdown(m_listener, SHUT_RDWR);
        m_thread.join();
        ::close(m_listener);
    }
    // Not copyable: the thread captures this, and the destructor joins and closes.
    ResettingServer(const ResettingServer&) = delete;
    ResettingServer& operator=(const ResettingServer&) = delete;
    std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(m_port); }

private:
    // Reads the whole request before answering, so the client has finished sending and is waiting
    // for the body when the reset comes; that is what makes the failure a receive failure.
    void serveOne() {
        const int client = ::accept(m_listener, nullptr, nullptr);
        if (client < 0) {
            return;
        }
        std::string request;
        char buffer[65536];
        // npos until the end of the headers is seen; from then on, the total length of the
        // request.
        std::size_t wanted = std::string::npos;
        while (wanted == std::string::npos || request.size() < wanted) {
            const ssize_t n = ::read(client, buffer, sizeof buffer);
            // A read of 0 or an error (client gone) also ends the loop, and the reply is still
            // attempted.
            if (n <= 0) {
                break;
            }
            request.append(buffer, static_cast<std::size_t>(n));
            if (const auto end = request.find("\r\n\r\n");
                wanted == std::string::npos && end != std::string::npos) {
                // Example: headers ending at offset 200 with "Content-Length: 65536" give wanted =
                // 200 + 4 + 65536 = 65740. The 16 skips "Content-Length: " itself, and no such
                // header before the blank line means an empty body.
                const auto length = request.find("Content-Length: ");
                wanted = end + 4 +
                         (length < end ? std::stoul(request.substr(length + 16)) : std::size_t{0});
            }
        }
        // Announces 1000 bytes but sends only a prefix, so the client is mid-body when the
        // connection goes.
        const std::string start = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                                  "Content-Length: 1000\r\n\r\n{\"text\":\"par";
        [[maybe_unused]] auto ignored = ::write(client, start.data(), start.size());
        // Gives the client time to take in the headers and prefix before the reset.
        std::this_thread::sleep_for(milliseconds(50));
        // SO_LINGER on with a zero linger time makes close send RST and drop unsent data, instead
        // of a FIN.
        const linger reset{1, 0};
        ::setsockopt(client, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        ::close(client);
    }

    int m_listener = -1;
    int m_port = 0;
    std::thread m_thread;
};

// ru_maxrss is the process's peak resident size, in kilobytes on Linux; being a peak it never
// falls, so a difference shows only growth beyond any earlier peak.
long peakResidentKilobytes() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// One fault case: name becomes the test's suffix, and messageStart is the prefix the error
// description must have.
struct FaultCase {
    const char* name;
    Fault fault;
    bool proxy;
    std::string messageStart; // curl's own words
};

// Members are built in declaration order: directory, then a 64 KiB audio file written into it,
// then the server; resetting is built only for resetMidBody.
class HttpTransportTest : public testing::TestWithParam<FaultCase> {
protected:
    test::TemporaryDirectory directory;
    std::filesystem::path audioFile = directory.write("a.m4a", std::string(64 * 1024, 'a'));
    LoopbackHttpServer server;
    std::optional<ResettingServer> resetting;

    // Installs the loopback handler for the fault and returns the URL the providers should use;
    // refused and resetMidBody return their own address, every other case the loopback server's.
    std::string baseUrl(Fault fault) {
        switch (fault) {
        case Fault::resetMidBody:
            resetting.emplace();
            return resetting->baseUrl();
        case Fault::hugeBody:
        case Fault::endlessBody:
            // 100 MB announced, or chunks without end: both must stop at the size cap.
            server.respond([fault](const auto&, httplib::Response& response) {
                // Writes 64 KiB per call without end and returns the sink's result, so the server
                // stops once the client hangs up.
                auto provider = [](std::size_t, httplib::DataSink& sink) {
                    static const std::string chunk(64 * 1024, 'x');
                    return sink.write(chunk.data(), chunk.size());
                };
                // hugeBody announces 100 MiB up front; the chunked endlessBody gives no length, so
                // only the amount received can end it.
                if (fault == Fault::hugeBody) {
                    response.set_content_provider(
                        100 * 1024 * 1024, "text/plain",
                        [provider](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                            return provider(offset, sink);
                        });
                } else {
                    response.set_chunked_content_provider("text/plain", provider);
                }
            });
            break;
        case Fault::refused:
            // The port from test::closedLoopbackPort, where the case expects the connection to be
            // refused.
            return "http://127.0.0.1:" + std::to_string(test::closedLoopbackPort());
        case Fault::stallBeforeHeaders:
            // The handler blocks before any status line is sent, so only the client's timeout can
            // end the transfer.
            server.respond(
                [this](const auto&, httplib::Response&) { server.stallUntilReleased(); });
            break;
        case Fault::stallInBody:
            server.respond([this](const auto&, httplib::Response& response) {
                response.set_chunked_content_provider("application/json",
                                                      [this](std::size_t, httplib::DataSink& sink) {
                                                          // Headers and the start of a JSON body go out, then
                                                          // the stall, so the timeout strikes during the body;
                                                          // returning false afterwards ends the response.
                                                          sink.write(R"({"text":"par)", 11);
                                                          server.stallUntilReleased();
                                                          return false;
                                                      });
            });
            break;
        case Fault::closeMidResponse:
            server.respond([](const auto&, httplib::Response& response) {
                // Announces 1000 bytes and sends far fewer before the drop, so the client sees a
                // transfer closed with bytes still outstanding.
                response.set_content_provider(
                    1000, "application/json",
                    [](std::size_t, std::size_t, httplib::DataSink& sink) {
                        sink.write(R"({"text":"par)", 11);
                        return false; // the server drops the connection
                    });
            });
            break;
        }
        return server.baseUrl();
    }
};

// Builds a configuration pointing both providers at the faulty URL, runs one transcription, and
// checks the error's text, the elapsed time and the memory growth.
TEST_P(HttpTransportTest, FaultEndsInTransportErrorWithinTheTimeout) {
    const auto& c = GetParam();
    const std::string url = baseUrl(c.fault);
    // Bodies must end at the size cap, not at the timeout: give them ample time.
    const double timeout =
        c.fault == Fault::hugeBody || c.fault == Fault::endlessBody ? 20.0 : kTimeoutSeconds;
    // A distinctive key, so a description that repeated it would be spotted below.
    const std::string key = "k-never-shown";
    // Both providers point at the same server; the proxy gets the /proxy path.
    const Environment values{
        {"ELEVENLABS_API_KEY", key},
        {"ELEVENLABS_API_BASE_URL", url},
        {"TRANSCRIPTION_PROXY_URL", url + "/proxy"},
        {"TRANSCRIPTION_PROXY_API_KEY", key},
        {"TRANSCRIPTION_REQUEST_TIMEOUT_SECONDS", std::to_string(timeout)},
    };
    const auto configuration = AppConfiguration::fromValues(values);
    const auto provider = makeProvider(c.proxy, configuration);

    // Taken just before the transfer, so growth from fixture setup is not counted.
    const long peakBefore = peakResidentKilobytes();
    const auto start = steady_clock::now();
    try {
        // Only the audio file is given; the other request fields stay empty.
        provider->transcribe({audioFile, "", "", {}, {}});
        FAIL() << "no error";
    } catch (const TransportError& error) {
        EXPECT_TRUE(error.description().starts_with(c.messageStart)) << error.description();
        EXPECT_EQ(error.description().find(key), std::string::npos);
    }
    // Example: a stall case must finish within 0.3 + 5 = 5.3 seconds.
    EXPECT_LT(steady_clock::now() - start, duration<double>(timeout) + kMargin);
    // Whatever arrives, what is kept stays near the cap (the server's own buffers included).
    EXPECT_LT(peakResidentKilobytes() - peakBefore, 64 * 1024);
}

// Each case's name becomes the test's suffix, as in
// HttpTransportTest.FaultEndsInTransportErrorWithinTheTimeout/DirectRefused.
INSTANTIATE_TEST_SUITE_P(
    Cases, HttpTransportTest,
    testing::Values(
        FaultCase{"DirectRefused", Fault::refused, false, "Failed to connect to 127.0.0.1 port"},
        FaultCase{"ProxyRefused", Fault::refused, true, "Failed to connect to 127.0.0.1 port"},
        FaultCase{"DirectStallBeforeHeaders", Fault::stallBeforeHeaders, false,
                  "Operation timed out after"},
        FaultCase{"ProxyStallBeforeHeaders", Fault::stallBeforeHeaders, true,
                  "Operation timed out after"},
        FaultCase{"DirectStallInBody", Fault::stallInBody, false, "Operation timed out after"},
        FaultCase{"ProxyStallInBody", Fault::stallInBody, true, "Operation timed out after"},
        FaultCase{"DirectClosedMidResponse", Fault::closeMidResponse, false,
                  "transfer closed with"},
        FaultCase{"ProxyClosedMidResponse", Fault::closeMidResponse, true, "transfer closed with"},
        FaultCase{"DirectResetMidBody", Fault::resetMidBody, false, "Recv failure"},
        FaultCase{"ProxyResetMidBody", Fault::resetMidBody, true, "Recv failure"},
        FaultCase{"DirectHugeBody", Fault::hugeBody, false, "Response too large"},
        FaultCase{"ProxyHugeBody", Fault::hugeBody, true, "Response too large"},
        FaultCase{"DirectEndlessBody", Fault::endlessBody, false, "Response too large"},
        FaultCase{"ProxyEndlessBody", Fault::endlessBody, true, "Response too large"}),
    [](const auto& info) { return std::string(info.param.name); });

// The URL names a real local file, so anything but refusal could read it; send must throw
// TransportError instead.
TEST(HttpSessionTest, RefusesSchemesOtherThanHttp) {
    test::TemporaryDirectory directory;
    const auto file = directory.write("secret.txt", "local file");
    HttpRequest request;
    request.url = "file://" + file.string();
    EXPECT_THROW(HttpSession().send(request), TransportError);
}

// A 418 comes back as a response with its status, headers and body, not as an error; the server
// sees the request body unchanged.
TEST(HttpSessionTest, ReturnsStatusHeadersAndBodyOfAnyAnswer) {
    LoopbackHttpServer server;
    server.respond([](const auto&, httplib::Response& response) {
        response.status = 418;
        response.set_header("X-Answer", "teapot");
        response.set_content("short and stout", "text/plain");
    });
    HttpRequest request;
    request.method = "POST";
    request.url = server.baseUrl() + "/x";
    request.body = "ping";
    const auto response = HttpSession().send(request);
    EXPECT_EQ(response.statusCode, 418);
    EXPECT_EQ(response.body, "short and stout");
    // Headers are name and value pairs compared exactly, so the name must match in case as sent.
    EXPECT_NE(std::find(response.headers.begin(), response.headers.end(),
                        std::pair<std::string, std::string>{"X-Answer", "teapot"}),
              response.headers.end());
    EXPECT_EQ(server.requests().at(0).body, "ping");
}

// abortAll must end a transfer already under way with ShutdownError and make later sends throw
// ShutdownError without reaching the server.
TEST(HttpSessionTest, AbortAllEndsTransfersUnderWayAndRefusesNewOnes) {
    // The program quits while the backend takes its time: the transfer must not outlive it.
    LoopbackHttpServer server;
    server.respond([&](const auto&, httplib::Response&) { server.stallUntilReleased(); });
    HttpSession session;
    HttpRequest request;
    request.method = "POST";
    request.url = server.baseUrl() + "/slow";
    request.body = "audio";
    // Sixty seconds, far beyond kMargin, so only abortAll can end the transfer within the wait
    // below.
    request.timeoutSeconds = 60;
    auto transfer = std::async(std::launch::async, [&] { return session.send(request); });
    // Waits until the server has the request, so abortAll meets a transfer under way, not one not
    // yet started.
    while (server.requests().empty()) {
        std::this_thread::sleep_for(milliseconds(5));
    }
    session.abortAll();
    ASSERT_EQ(transfer.wait_for(kMargin), std::future_status::ready) << "the transfer went on";
    EXPECT_THROW(transfer.get(), ShutdownError);
    // Still exactly one request afterwards: the refused send never reached the server.
    EXPECT_THROW(session.send(request), ShutdownError);
    EXPECT_EQ(server.requests().size(), 1U);
}

} // namespace
} // namespace vantry

namespace vantry {
namespace {

// Addresses and keys that must never lead to a request, or only to a clean one. "{host}"
// stands for the loopback server's host and port, so anything sent would be seen.
struct SendingCase {
    // One address and key pair; "{host}" in url is replaced by the loopback server's address
    // before use.
    const char* name;
    bool proxy;
    std::string url;
    std::string key;
    std::string error;      // the description thrown, or "" when the request goes out
    std::string sentHeader; // then: the key header as received
};

// Each case gets a small audio file and a loopback server that records whatever arrives.
class SendingTest : public testing::TestWithParam<SendingCase> {
protected:
    test::TemporaryDirectory directory;
    std::filesystem::path audioFile = directory.write("a.m4a", "audio");
    LoopbackHttpServer server;
};

// Configures only the chosen provider. Cases with an error must fail with exactly that description
// before anything is sent. The others must arrive once, with the key header as sentHeader and no
// header smuggled in through the key.
TEST_P(SendingTest, SendsOnlyToHttpUrlsAndOnlyCleanKeys) {
    const auto& c = GetParam();
    std::string url = c.url;
    if (const auto at = url.find("{host}"); at != std::string::npos) {
        url.replace(at, 6, "127.0.0.1:" + std::to_string(server.port()));
    }
    // Only the chosen provider's URL and key are set; the other provider's settings stay absent.
    const auto configuration = AppConfiguration::fromValues({
        {c.proxy ? "TRANSCRIPTION_PROXY_URL" : "ELEVENLABS_API_BASE_URL", url},
        {c.proxy ? "TRANSCRIPTION_PROXY_API_KEY" : "ELEVENLABS_API_KEY", c.key},
        {"TRANSCRIPTION_REQUEST_TIMEOUT_SECONDS", "10"},
    });
    const auto provider = makeProvider(c.proxy, configuration);
    // Holds either the returned text or the error's description, so both outcomes are compared as
    // one string.
    std::string outcome;
    try {
        outcome = provider->transcribe({audioFile, "", "", {}, {}}).text;
    } catch (const Error& error) {
        outcome = error.description();
    }
    if (!c.error.empty()) {
        EXPECT_EQ(outcome, c.error);
        EXPECT_TRUE(server.requests().empty());
        return;
    }
    EXPECT_EQ(outcome, "ok");
    const auto requests = server.requests(); // a copy: the reference below must outlive it
    ASSERT_EQ(requests.size(), 1U);
    const auto& request = requests[0];
    // The direct provider sends the key as xi-api-key, the proxy as Authorization; e.g. proxy key
    // "k-1\r\n" arrives as "Bearer k-1", and direct key " k-1\r" as "k-1".
    EXPECT_EQ(request.header(c.proxy ? "Authorization" : "xi-api-key"), c.sentHeader);
    // The key's CRLF must not have turned into a header line of its own.
    EXPECT_FALSE(request.hasHeader("X-Injected"));
}

const std::string kBadBase = "Invalid ElevenLabs API base URL.";
// Proxy URLs without a usable scheme are reported as not configured, not as invalid.
const std::string kNoProxy = "TRANSCRIPTION_PROXY_URL is not configured.";
const std::string kBadDirectKey = "ELEVENLABS_API_KEY contains a line break or another control "
                                  "character. Correct it in your environment or .env file.";
const std::string kBadProxyKey = "TRANSCRIPTION_PROXY_API_KEY contains a line break or another "
                                 "control character. Correct it in your environment or .env file.";

INSTANTIATE_TEST_SUITE_P(
    Cases, SendingTest,
    testing::Values(
        SendingCase{"DirectHostWithoutScheme", false, "api.elevenlabs.io", "k", kBadBase, ""},
        SendingCase{"DirectHostAndPortWithoutScheme", false, "localhost:8080", "k", kBadBase, ""},
        SendingCase{"DirectNetworkPath", false, "//{host}", "k", kBadBase, ""},
        SendingCase{"DirectOtherScheme", false, "ftp://{host}", "k", kBadBase, ""},
        SendingCase{"DirectNoHost", false, "http:///v1", "k", kBadBase, ""},
        SendingCase{"DirectUpperCaseScheme", false, "HTTP://{host}", "k", "", "k"},
        SendingCase{"ProxyHostAndPortWithoutScheme", true, "localhost:8080/proxy", "k", kNoProxy,
                    ""},
        SendingCase{"ProxyNetworkPath", true, "//{host}/proxy", "k", kNoProxy, ""},
        SendingCase{"DirectKeyInjectsHeader", false, "http://{host}", "k\r\nX-Injected: yes",
                    kBadDirectKey, ""},
        SendingCase{"ProxyKeyInjectsHeader", true, "http://{host}/p", "k\r\nX-Injected: yes",
                    kBadProxyKey, ""},
        SendingCase{"DirectKeyWithNul", false, "http://{host}", std::string("k\0k", 3),
                    kBadDirectKey, ""},
        SendingCase{"DirectKeyFromCrLfFile", false, "http://{host}", " k-1\r", "", "k-1"},
        SendingCase{"ProxyKeyFromCrLfFile", true, "http://{host}/p", "k-1\r\n", "", "Bearer k-1"}),
    [](const auto& info) { return std::string(info.param.name); });

// A redirect is an answer like any other: never followed, so the key never travels on.
TEST(RedirectTest, IsNeverFollowed) {
    // Each provider gets its own directory, server and session within the loop.
    for (const bool proxy : {false, true}) {
        test::TemporaryDirectory directory;
        LoopbackHttpServer server;
        // Any path but /followed answers 302 pointing at /followed; following it would yield the
        // text "followed".
        server.respond([&server](const auto& request, httplib::Response& response) {
            if (request.path == "/followed") {
                response.set_content(R"({"text":"followed"})", "application/json");
                return;
            }
            response.status = 302;
            response.set_header("Location", server.baseUrl() + "/followed");
        });
        // No proxy key is set, and the proxy request is still expected to go out.
        const auto configuration = AppConfiguration::fromValues({
            {"ELEVENLABS_API_BASE_URL", server.baseUrl()},
            {"ELEVENLABS_API_KEY", "k"},
            {"TRANSCRIPTION_PROXY_URL", server.baseUrl() + "/proxy"},
        });
        const auto session = std::make_shared<HttpSession>();
        std::string outcome;
        try {
            const TranscriptionRequest request{directory.write("a.m4a", "audio"), "", "", {}, {}};
            outcome =
                proxy ? ProxyTranscriptionProvider(configuration, session).transcribe(request).text
                      : ElevenLabsTranscriptionProvider(configuration, session)
                            .transcribe(request)
                            .text;
        } catch (const Error& error) {
            outcome = error.description();
        }
        // The 302 is reported as a failed request with its status in parentheses.
        EXPECT_EQ(outcome, proxy
                               ? "Proxy transcription request failed (302): Unknown upstream error"
                               : "ElevenLabs request failed (302): Unknown upstream error");
        // Exactly one request: the Location was never visited.
        EXPECT_EQ(server.requests().size(), 1U);
    }
}

} // namespace
} // namespace vantry
