#pragma once

#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace vantry::test {

// A real HTTP server on 127.0.0.1 with an ephemeral port, for tests and benchmarks. It
// records every request, parsing multipart bodies with cpp-httplib's own parser (an
// implementation independent of ours), and answers through a replaceable responder.
class LoopbackHttpServer {
public:
    struct Part {
        std::string name;
        std::string filename;
        std::string contentType;
        std::string content;
    };
    struct Request {
        std::string method;
        std::string path;
        std::string target;
        httplib::Params params;
        httplib::Headers headers;
        std::vector<Part> parts; // in body order
        std::string body;        // when not multipart
        std::chrono::steady_clock::time_point receivedAt;

        std::string header(const std::string& name) const {
            const auto found = headers.find(name);
            return found == headers.end() ? std::string("<absent>") : found->second;
        }
        bool hasHeader(const std::string& name) const { return headers.count(name) > 0; }
        // Each part's name with its value, or "<file>" for a file part.
        std::vector<std::pair<std::string, std::string>> fields() const {
            std::vector<std::pair<std::string, std::string>> result;
            for (const auto& part : parts) {
                result.emplace_back(part.name, part.filename.empty() ? part.content : "<file>");
            }
            return result;
        }
    };
    using Responder = std::function<void(const Request&, httplib::Response&)>;

    // port 0: an ephemeral one; else that port (a backend started again where it was).
    explicit LoopbackHttpServer(int port = 0) {
        m_server.Post(".*", [this](const httplib::Request& request, httplib::Response& response,
                                   const httplib::ContentReader& reader) {
            Request recorded{request.method,
                             request.path,
                             request.target,
                             request.params,
                             request.headers,
                             {},
                             {},
                             {}};
            if (request.is_multipart_form_data()) {
                reader(
                    [&](const httplib::MultipartFormData& part) {
                        recorded.parts.push_back({part.name, part.filename, part.content_type, {}});
                        return true;
                    },
                    [&](const char* data, std::size_t size) {
                        recorded.parts.back().content.append(data, size);
                        return true;
                    });
            } else {
                reader([&](const char* data, std::size_t size) {
                    recorded.body.append(data, size);
                    return true;
                });
            }
            recorded.receivedAt = std::chrono::steady_clock::now();
            Responder responder;
            {
                const std::lock_guard lock(m_mutex);
                m_requests.push_back(recorded);
                responder = m_responder;
            }
            responder(recorded, response);
        });
        m_server.set_payload_max_length(1ULL << 30);
        m_port = port == 0 ? m_server.bind_to_any_port("127.0.0.1")
                           : (m_server.bind_to_port("127.0.0.1", port) ? port : -1);
        if (m_port <= 0) {
            throw std::runtime_error("cannot bind a loopback port");
        }
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        // stop() only takes effect once the accept loop runs, so wait for it to start.
        while (!m_server.is_running()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    ~LoopbackHttpServer() {
        releaseStalls();
        m_server.stop();
        m_thread.join();
    }

    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    int port() const { return m_port; }
    std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(m_port); }

    void respond(Responder responder) {
        const std::lock_guard lock(m_mutex);
        m_responder = std::move(responder);
    }
    // Answers every request with status and body.
    void respond(int status, std::string body, std::string contentType = "application/json") {
        respond([=](const Request&, httplib::Response& response) {
            response.status = status;
            response.set_content(body, contentType.c_str());
        });
    }

    std::vector<Request> requests() const {
        const std::lock_guard lock(m_mutex);
        return m_requests;
    }

    // For responders that must hang: blocks until the server shuts down.
    void stallUntilReleased() {
        std::unique_lock lock(m_mutex);
        m_released.wait_for(lock, std::chrono::seconds(30), [this] { return m_stallsReleased; });
    }
    void releaseStalls() {
        {
            const std::lock_guard lock(m_mutex);
            m_stallsReleased = true;
        }
        m_released.notify_all();
    }

private:
    httplib::Server m_server;
    int m_port = 0;
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::condition_variable m_released;
    bool m_stallsReleased = false;
    std::vector<Request> m_requests;
    Responder m_responder = [](const Request&, httplib::Response& response) {
        response.set_content(R"({"text":"ok"})", "application/json");
    };
};

// A socket bound to an ephemeral loopback port, not yet listening; port is set to it.
inline int boundLoopbackSocket(int& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    return fd;
}

// A loopback port with nothing listening on it.
inline int closedLoopbackPort() {
    int port = 0;
    ::close(boundLoopbackSocket(port)); // bound but never listening, and now released
    return port;
}

} // namespace vantry::test
