#pragma once

#include "core/Error.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace vantry {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    HttpHeaders headers;
    std::string body;
    double timeoutSeconds = 45.0;
};

struct HttpResponse {
    long statusCode = 0;
    HttpHeaders headers;
    std::string body;
};

// The request never produced an HTTP answer: refused, timed out, reset, name not resolved.
// The description is curl's own message; it never contains request headers or body.
class TransportError final : public Error {
public:
    TransportError(int curlCode, std::string description)
        : Error(std::move(description))
        , m_curlCode(curlCode) {}
    int curlCode() const { return m_curlCode; }

private:
    int m_curlCode;
};

// Sends one HTTP request and returns its answer: the session itself, or the session with
// retries of transient failures in front of it.
class HttpSender {
public:
    virtual ~HttpSender() = default;

    // Blocking. Returns any HTTP answer, whatever its status; throws TransportError when
    // there is none, ShutdownError when the program quits meanwhile.
    virtual HttpResponse send(const HttpRequest& request) const = 0;
};

// Performs HTTP(S) requests with libcurl, one easy handle per request, so one session can
// be shared by threads. TLS is verified, redirects are not followed, only http and https
// URLs are accepted (a URL without a scheme is taken as https, never guessed to be http),
// and uploads start at once without waiting for "100 Continue". An answer larger than
// kMaxResponseBytes (or with more than kMaxHeaderBytes of headers) is cut off and is a
// TransportError saying "Response too large".
class HttpSession final : public HttpSender {
public:
    static constexpr std::size_t kMaxResponseBytes = 4 * 1024 * 1024;
    static constexpr std::size_t kMaxHeaderBytes = 256 * 1024;

    HttpSession();
    HttpSession(const HttpSession&) = delete;
    HttpSession& operator=(const HttpSession&) = delete;

    // Blocking. Returns any HTTP answer, whatever its status; throws TransportError when
    // there is none within the request's timeout, ShutdownError once abortAll() was called.
    HttpResponse send(const HttpRequest& request) const override;

    // Waits for the duration, or less when abortAll() is called meanwhile: then (or when
    // it was called before) throws ShutdownError. For pauses between attempts.
    void pause(std::chrono::milliseconds duration) const;

    // Ends every transfer in progress at once and refuses new ones (the program quits).
    // Thread-safe.
    void abortAll();

private:
    int perform(void* curl) const;

    mutable std::mutex m_mutex;
    mutable std::set<void*> m_transfers; // the multi handles of the transfers under way
    mutable std::condition_variable m_abortedSignal;
    std::atomic<bool> m_aborted{false};
};

} // namespace vantry
