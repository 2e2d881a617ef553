#include "infra/ElevenLabsTranscriptionProvider.h"
#include "infra/ProxyTranscriptionProvider.h"
#include "support/LoopbackHttpServer.h"
#include "support/NamedCase.h"
#include "support/TemporaryDirectory.h"

#include "core/ShutdownError.h"

#include <gtest/gtest.h>

#include <future>

namespace vantry {
namespace {

using namespace std::chrono;
using test::LoopbackHttpServer;
using test::PrintTo;

constexpr double kTimeoutSeconds = 0.3;
// Generous: these machines are shared. What matters is that nothing hangs.
constexpr auto kMargin = seconds(5);

enum class Fault { refused, stallBeforeHeaders, stallInBody, closeMidResponse };

struct FaultCase {
    const char* name;
    Fault fault;
    bool proxy;
    std::string messageStart; // curl's own words
};

class HttpTransportTest : public testing::TestWithParam<FaultCase> {
protected:
    test::TemporaryDirectory directory;
    std::filesystem::path audioFile = directory.write("a.m4a", std::string(64 * 1024, 'a'));
    LoopbackHttpServer server;

    std::string baseUrl(Fault fault) {
        switch (fault) {
        case Fault::refused:
            return "http://127.0.0.1:" + std::to_string(test::closedLoopbackPort());
        case Fault::stallBeforeHeaders:
            server.respond(
                [this](const auto&, httplib::Response&) { server.stallUntilReleased(); });
            break;
        case Fault::stallInBody:
            server.respond([this](const auto&, httplib::Response& response) {
                response.set_chunked_content_provider("application/json",
                                                      [this](std::size_t, httplib::DataSink& sink) {
                                                          sink.write(R"({"text":"par)", 11);
                                                          server.stallUntilReleased();
                                                          return false;
                                                      });
            });
            break;
        case Fault::closeMidResponse:
            server.respond([](const auto&, httplib::Response& response) {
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

TEST_P(HttpTransportTest, FaultEndsInTransportErrorWithinTheTimeout) {
    const auto& c = GetParam();
    const std::string url = baseUrl(c.fault);
    const std::string key = "k-never-shown";
    const Environment values{
        {"ELEVENLABS_API_KEY", key},
        {"ELEVENLABS_API_BASE_URL", url},
        {"TRANSCRIPTION_PROXY_URL", url + "/proxy"},
        {"TRANSCRIPTION_PROXY_API_KEY", key},
        {"TRANSCRIPTION_REQUEST_TIMEOUT_SECONDS", std::to_string(kTimeoutSeconds)},
    };
    const auto configuration = AppConfiguration::fromValues(values);
    const auto session = std::make_shared<HttpSession>();
    std::unique_ptr<TranscriptionProvider> provider;
    if (c.proxy) {
        provider = std::make_unique<ProxyTranscriptionProvider>(configuration, session);
    } else {
        provider = std::make_unique<ElevenLabsTranscriptionProvider>(configuration, session);
    }

    const auto start = steady_clock::now();
    try {
        provider->transcribe({audioFile, "", "", {}, {}});
        FAIL() << "no error";
    } catch (const TransportError& error) {
        EXPECT_TRUE(error.description().starts_with(c.messageStart)) << error.description();
        EXPECT_EQ(error.description().find(key), std::string::npos);
    }
    EXPECT_LT(steady_clock::now() - start, duration<double>(kTimeoutSeconds) + kMargin);
}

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
        FaultCase{"ProxyClosedMidResponse", Fault::closeMidResponse, true, "transfer closed with"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HttpSessionTest, RefusesSchemesOtherThanHttp) {
    test::TemporaryDirectory directory;
    const auto file = directory.write("secret.txt", "local file");
    HttpRequest request;
    request.url = "file://" + file.string();
    EXPECT_THROW(HttpSession().send(request), TransportError);
}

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
    EXPECT_NE(std::find(response.headers.begin(), response.headers.end(),
                        std::pair<std::string, std::string>{"X-Answer", "teapot"}),
              response.headers.end());
    EXPECT_EQ(server.requests().at(0).body, "ping");
}

TEST(HttpSessionTest, AbortAllEndsTransfersUnderWayAndRefusesNewOnes) {
    // The program quits while the backend takes its time: the transfer must not outlive it.
    LoopbackHttpServer server;
    server.respond([&](const auto&, httplib::Response&) { server.stallUntilReleased(); });
    HttpSession session;
    HttpRequest request;
    request.method = "POST";
    request.url = server.baseUrl() + "/slow";
    request.body = "audio";
    request.timeoutSeconds = 60;
    auto transfer = std::async(std::launch::async, [&] { return session.send(request); });
    while (server.requests().empty()) {
        std::this_thread::sleep_for(milliseconds(5));
    }
    session.abortAll();
    ASSERT_EQ(transfer.wait_for(kMargin), std::future_status::ready) << "the transfer went on";
    EXPECT_THROW(transfer.get(), ShutdownError);
    EXPECT_THROW(session.send(request), ShutdownError);
    EXPECT_EQ(server.requests().size(), 1U);
}

} // namespace
} // namespace vantry
