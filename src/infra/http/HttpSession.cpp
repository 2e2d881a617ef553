/*
 * Performs blocking HTTP(S) requests with libcurl. send configures a fresh easy handle with
 * headers, limits and callbacks; perform then drives it on a private multi handle listed in
 * m_transfers, so that abortAll can wake it. appendBody and appendHeader fill the HttpResponse
 * through a Received record and stop the transfer once a size limit is passed. m_mutex guards
 * m_transfers and pairs with m_abortedSignal for pause, while m_aborted is atomic, so the transfer
 * loop reads it without the lock. The outcome is an HttpResponse, a TransportError or a
 * ShutdownError.
 */
#include "infra/http/HttpSession.h"

#include "core/ShutdownError.h"

#include <curl/curl.h>

#include <cmath>
#include <limits>
#include <memory>
#include <mutex>

namespace vantry {
namespace {

// These deleters let unique_ptr release curl objects on every exit path, throws included.
struct EasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct MultiDeleter {
    void operator()(CURLM* handle) const { curl_multi_cleanup(handle); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// What one transfer has received so far.
struct Received {
    // Points at send's local response and does not own it.
    HttpResponse* response;
    std::size_t headerBytes = 0;
    bool tooLarge = false;
};

// Returning less than offered makes curl abort the transfer.
size_t appendBody(char* data, size_t size, size_t count, void* target) {
    auto& received = *static_cast<Received*>(target);
    std::string& body = received.response->body;
    // Written as a subtraction so the sum cannot overflow; body.size() never exceeds the limit,
    // because each chunk is checked before it is appended. A chunk of 16 bytes arriving when 10
    // bytes of room are left sets tooLarge.
    if (size * count > HttpSession::kMaxResponseBytes - body.size()) {
        received.tooLarge = true;
        return 0;
    }
    body.append(data, size * count);
    return size * count;
}

// Keeps the header lines of the final response only (not those of "100 Continue").
size_t appendHeader(char* data, size_t size, size_t count, void* target) {
    auto& received = *static_cast<Received*>(target);
    auto& headers = received.response->headers;
    std::string_view line(data, size * count);
    // Counts the header lines of interim responses too, and the count is never reset, so the limit
    // applies to the whole exchange.
    received.headerBytes += line.size();
    if (received.headerBytes > HttpSession::kMaxHeaderBytes) {
        received.tooLarge = true;
        return 0;
    }
    if (line.starts_with("HTTP/")) {
        // Each status line starts a new header block; this is how the headers of an interim
        // response are discarded.
        headers.clear();
        return size * count;
    }
    const auto colon = line.find(':');
    // Lines without a colon, such as the blank line that ends the headers, are skipped.
    if (colon != std::string_view::npos) {
        std::string_view value = line.substr(colon + 1);
        const auto first = value.find_first_not_of(" \t");
        const auto last = value.find_last_not_of(" \t\r\n");
        // "Content-Type:  text/html\r\n" gives the name "Content-Type" and the value "text/html",
        // and an all-blank value gives an empty string. The name is kept exactly as received.
        value = first == std::string_view::npos ? std::string_view{}
                                                : value.substr(first, last - first + 1);
        headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
    }
    return size * count;
}

// Seconds as curl's millisecond timeout. A positive timeout never becomes 0 (which curl
// reads as "no timeout"); an infinite or huge one is capped rather than overflowing.
long timeoutMilliseconds(double seconds) {
    constexpr double kMaximum = std::numeric_limits<int>::max();
    // The negated test also catches NaN, along with 0 and negative values, all of which become 1
    // ms.
    if (!(seconds > 0)) {
        return 1;
    }
    // 0.0001 s becomes ceil(0.1) = 1 ms, and infinity becomes the int maximum in milliseconds.
    return static_cast<long>(std::min(std::ceil(seconds * 1000.0), kMaximum));
}

std::string tooLargeMessage() {
    // 4 MiB divided by 1024 * 1024 gives "4 MB".
    return "Response too large: the answer exceeded " +
           std::to_string(HttpSession::kMaxResponseBytes / (1024 * 1024)) +
           " MB and the transfer was stopped.";
}

} // namespace

HttpSession::HttpSession() {
    static std::once_flag initialised;
    // curl_global_init runs once per process through call_once, whichever session is constructed
    // first.
    std::call_once(initialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Runs one transfer on a multi handle of its own, so that abortAll() can wake it from any
// thread the moment the program quits.
int HttpSession::perform(void* curl) const {
    const std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
    // This code reaches send as an ordinary TransportError.
    if (!multi || curl_multi_add_handle(multi.get(), curl) != CURLM_OK) {
        return static_cast<int>(CURLE_FAILED_INIT);
    }
    {
        const std::lock_guard lock(m_mutex);
        // The abort check and the insertion share one lock with abortAll. A transfer therefore
        // either sees the abort here or is registered in time to be woken.
        if (m_aborted) {
            curl_multi_remove_handle(multi.get(), curl);
            throw ShutdownError();
        }
        m_transfers.insert(multi.get());
    }
    CURLcode result = CURLE_OK;
    bool finished = false;
    while (!finished && !m_aborted) {
        int running = 0;
        if (curl_multi_perform(multi.get(), &running) != CURLM_OK) {
            result = CURLE_FAILED_INIT;
            break;
        }
        int queued = 0;
        // Drains every queued message, so a completion is never left unread.
        while (CURLMsg* message = curl_multi_info_read(multi.get(), &queued)) {
            if (message->msg == CURLMSG_DONE) {
                result = message->data.result;
                finished = true;
            }
        }
        if (!finished) {
            // Waits at most 1000 ms; curl_multi_wakeup from abortAll ends the wait early.
            curl_multi_poll(multi.get(), nullptr, 0, 1000, nullptr);
        }
    }
    {
        const std::lock_guard lock(m_mutex);
        // Unregistered before the multi handle is cleaned up at scope exit, so abortAll never
        // wakes a freed handle.
        m_transfers.erase(multi.get());
    }
    curl_multi_remove_handle(multi.get(), curl);
    // A transfer that finished before the abort was seen still returns its result.
    if (!finished && m_aborted) {
        throw ShutdownError();
    }
    return static_cast<int>(result);
}

void HttpSession::abortAll() {
    {
        const std::lock_guard lock(m_mutex);
        m_aborted = true;
        for (void* multi : m_transfers) {
            // The wakeups happen under the lock, so no multi handle can be erased and freed during
            // them.
            curl_multi_wakeup(static_cast<CURLM*>(multi));
        }
    }
    m_abortedSignal.notify_all();
}

void HttpSession::pause(std::chrono::milliseconds duration) const {
    std::unique_lock lock(m_mutex);
    // The predicate also catches an abort that happened before the call; when the full duration
    // elapses without one, pause simply returns.
    if (m_abortedSignal.wait_for(lock, duration, [this] { return m_aborted.load(); })) {
        throw ShutdownError();
    }
}

HttpResponse HttpSession::send(const HttpRequest& request) const {
    const std::unique_ptr<CURL, EasyDeleter> handle(curl_easy_init());
    if (!handle) {
        throw TransportError(CURLE_FAILED_INIT, "Unable to start an HTTP request.");
    }
    CURL* curl = handle.get();

    std::unique_ptr<curl_slist, ListDeleter> headers;
    auto appendHeaderLine = [&headers](const std::string& line) {
        // On a non-empty list, curl_slist_append returns the same head. Releasing first keeps
        // reset from freeing the list that extended still heads, and a failed append leaves the
        // list as it was.
        curl_slist* extended = curl_slist_append(headers.get(), line.c_str());
        if (extended) {
            headers.release();
            headers.reset(extended);
        }
    };
    for (const auto& [name, value] : request.headers) {
        // A CR or LF would end the header and start another one of the value's choosing.
        if ((name + value).find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
            throw TransportError(CURLE_BAD_FUNCTION_ARGUMENT,
                                 "A request header contained a line break; nothing was sent.");
        }
        appendHeaderLine(name + ": " + value);
    }
    appendHeaderLine("Expect:"); // send the body at once, without a 100-continue pause

    HttpResponse response;
    // Both objects live until send returns, which outlasts every callback call.
    Received received{&response};
    // Zero-initialised, so an empty buffer means curl wrote no detail.
    char errorBuffer[CURL_ERROR_SIZE] = {};

    curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    // A URL without a scheme is never guessed to be plain http.
    curl_easy_setopt(curl, CURLOPT_DEFAULT_PROTOCOL, "https");
    // Lets curl reject a declared oversized body early; appendBody catches a body whose size was
    // not declared.
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE,
                     static_cast<curl_off_t>(HttpSession::kMaxResponseBytes));
    // A redirect comes back as its own 3xx response.
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    // Keeps curl from using signals for timeouts, which matters when several threads send at once.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, timeoutMilliseconds(request.timeoutSeconds));
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, appendBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &received);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, appendHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &received);
    // The method is compared case-sensitively, so "post" goes through CUSTOMREQUEST. The body is
    // sent only in this branch.
    if (request.method == "POST") {
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        // curl reads the body in place: no copy of a large upload.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(request.body.size()));
    } else if (request.method != "GET") {
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }

    const auto result = static_cast<CURLcode>(perform(curl));
    // Checked first because aborting from a callback makes curl report a generic write error,
    // which would hide the real cause.
    if (received.tooLarge || result == CURLE_FILESIZE_EXCEEDED) {
        throw TransportError(CURLE_FILESIZE_EXCEEDED, tooLargeMessage());
    }
    if (result != CURLE_OK) {
        // curl's detailed message is preferred, with its generic text for the code as the
        // fallback.
        std::string message = errorBuffer[0] != '\0' ? errorBuffer : curl_easy_strerror(result);
        throw TransportError(result, std::move(message));
    }
    // Read only after a successful transfer; any status, 4xx and 5xx included, is returned as a
    // response.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.statusCode);
    return response;
}

} // namespace vantry
