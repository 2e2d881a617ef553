/*
 * Runs a one-thread loopback HTTP sink. The constructor binds a free port and starts serve(),
 * which accepts one connection at a time. For each one it reads the head and as many body bytes as
 * Content-Length gives, stamps the time under the mutex and writes a fixed reply. lastReceivedAt()
 * reads that stamp from any thread, and baseUrl() gives the address to point a client at. The
 * destructor shuts the listener down so the blocked accept returns and the thread can be joined.
 */
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

// A minimal HTTP/1.1 server on loopback that reads each request to its last body byte,
// notes the time, and answers {"text":"ok"} at once. It does no parsing beyond
// Content-Length, so timings measure the client and the transfer, not a server parser.
class RawHttpSink {
public:
    RawHttpSink() {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        // A zeroed address leaves port 0, so the kernel picks a free port, read back below with
        // getsockname.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(m_listener, 16) != 0) {
            throw std::runtime_error("cannot listen on loopback");
        }
        socklen_t length = sizeof address;
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    // shutdown wakes the accept blocked in serve(). It fails, the loop sees m_stopping and ends,
    // and join returns.
    ~RawHttpSink() {
        m_stopping = true;
        ::shutdown(m_listener, SHUT_RDWR);
        ::close(m_listener);
        m_thread.join();
    }

    std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(m_port); }
    std::chrono::steady_clock::time_point lastReceivedAt() const {
        const std::lock_guard lock(m_mutex);
        return m_lastReceivedAt;
    }

private:
    void serve() {
        while (!m_stopping) {
            const int client = ::accept(m_listener, nullptr, nullptr);
            if (client < 0) {
                continue;
            }
            handle(client);
            ::close(client);
        }
    }

    void handle(int client) {
        std::string head;
        char buffer[1 << 16];
        std::size_t headerEnd = std::string::npos;
        while (headerEnd == std::string::npos) {
            const ssize_t n = ::read(client, buffer, sizeof buffer);
            if (n <= 0) {
                return;
            }
            head.append(buffer, static_cast<std::size_t>(n));
            headerEnd = head.find("\r\n\r\n");
        }
        std::size_t contentLength = 0;
        // Only the exact "Content-Length: " spelling is found, and only within the head; +16 is
        // its length. Without it no body is awaited.
        if (const auto at = head.find("Content-Length: ");
            at != std::string::npos && at < headerEnd) {
            contentLength = std::strtoull(head.c_str() + at + 16, nullptr, 10);
        }
        // Body bytes that came in with the head count too: head.size() 150 and headerEnd 96 give
        // 150 - 100 = 50 received.
        std::size_t received = head.size() - (headerEnd + 4);
        while (received < contentLength) {
            const ssize_t n = ::read(client, buffer, sizeof buffer);
            if (n <= 0) {
                return;
            }
            received += static_cast<std::size_t>(n);
        }
        {
            const std::lock_guard lock(m_mutex);
            m_lastReceivedAt = std::chrono::steady_clock::now();
        }
        // The body {"text":"ok"} is 13 bytes, and sizeof - 1 leaves out the string's terminating
        // NUL. serve() closes the connection after this.
        static constexpr char kAnswer[] =
            "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
            "Content-Length: 13\r\nConnection: close\r\n\r\n{\"text\":\"ok\"}";
        [[maybe_unused]] auto written = ::write(client, kAnswer, sizeof kAnswer - 1);
    }

    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::chrono::steady_clock::time_point m_lastReceivedAt;
};
