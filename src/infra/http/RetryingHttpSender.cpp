/*
 * Wraps another HttpSender and repeats a request after transient failures, following a Schedule in
 * which each pause allows one more attempt. The two isTransient overloads classify HTTP status
 * codes and curl transport errors. retryAfter reads a server-requested delay that may replace a
 * pause or end the retries. send loops over attempts, logs each failed one and calls the pause
 * function between them. The session constructors route pauses through HttpSession::pause; the
 * third constructor uses a caller-given function instead.
 */
#include "infra/http/RetryingHttpSender.h"

#include "core/Text.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace vantry {
namespace {

// "1", "0.25": seconds as a person reads them.
std::string secondsText(std::chrono::milliseconds duration) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", static_cast<double>(duration.count()) / 1000.0);
    std::string result = text;
    // Trims the trailing zeros of the three-decimal form. 250 ms gives "0.250", then "0.25". 1000
    // ms gives "1.000", then "1.", and the dot is dropped below to leave "1". 0 ms ends as "0".
    result.erase(result.find_last_not_of('0') + 1);
    if (result.back() == '.') {
        result.pop_back();
    }
    return result;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    // The four-iterator std::equal returns false when the lengths differ, so this is a
    // whole-string, case-insensitive match.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    });
}

} // namespace

RetryingHttpSender::RetryingHttpSender(std::shared_ptr<const HttpSession> session, Logger& logger)
    : RetryingHttpSender(std::move(session), logger, Schedule{}) {}

RetryingHttpSender::RetryingHttpSender(std::shared_ptr<const HttpSession> session, Logger& logger,
                                       Schedule schedule)
    : m_sender(session)
    , m_logger(logger)
    , m_pause([session](std::chrono::milliseconds duration) { session->pause(duration); })
    , m_schedule(std::move(schedule)) {}

RetryingHttpSender::RetryingHttpSender(std::shared_ptr<const HttpSender> sender, Logger& logger,
                                       Pause pause)
    : m_sender(std::move(sender))
    , m_logger(logger)
    , m_pause(std::move(pause))
    , m_schedule(Schedule{}) {}

bool RetryingHttpSender::isTransient(long statusCode) {
    switch (statusCode) {
    case 408:
    case 429:
    case 500:
    case 502:
    case 503:
    case 504:
        return true;
    default:
        return false;
    }
}

bool RetryingHttpSender::isTransient(const TransportError& error) {
    switch (static_cast<CURLcode>(error.curlCode())) {
    case CURLE_COULDNT_CONNECT:    // refused
    case CURLE_OPERATION_TIMEDOUT: // no answer in time
    case CURLE_GOT_NOTHING:        // closed before any answer
    case CURLE_SEND_ERROR:         // reset while sending
    case CURLE_RECV_ERROR:         // reset while receiving
    case CURLE_PARTIAL_FILE:       // closed in the middle of the answer
        return true;
    default:
        return false;
    }
}

std::optional<std::chrono::seconds> RetryingHttpSender::retryAfter(const HttpHeaders& headers) {
    for (const auto& [name, value] : headers) {
        if (!equalsIgnoringCase(name, "Retry-After")) {
            continue;
        }
        const std::string_view digits = text::trimmed(value);
        // Only plain decimal seconds are accepted. The nine-digit cap keeps the value below one
        // billion, so std::stol cannot overflow. The first Retry-After header decides the result,
        // even when it is malformed.
        if (digits.empty() || digits.size() > 9 ||
            !std::all_of(digits.begin(), digits.end(),
                         [](char c) { return c >= '0' && c <= '9'; })) {
            return std::nullopt;
        }
        return std::chrono::seconds(std::stol(std::string(digits)));
    }
    return std::nullopt;
}

HttpResponse RetryingHttpSender::send(const HttpRequest& request) const {
    // An empty pauses list means exactly one attempt and no retries.
    const std::size_t attempts = m_schedule.pauses.size() + 1;
    for (std::size_t attempt = 1;; ++attempt) {
        std::string failure;
        std::chrono::milliseconds pause{0};
        try {
            HttpResponse response = m_sender->send(request);
            // On the last attempt, a transient status is returned as a normal response rather than
            // thrown.
            if (!isTransient(response.statusCode) || attempt == attempts) {
                return response;
            }
            // With the default schedule, attempt 1 is followed by a 1 s pause and attempt 2 by a 3
            // s pause. Attempt 3 equals attempts and never reaches this index.
            pause = m_schedule.pauses[attempt - 1];
            if (const auto asked = retryAfter(response.headers)) {
                // A Retry-After longer than longestRetryAfter returns the transient response at
                // once. A shorter or equal one replaces the scheduled pause, for example 5 s
                // instead of 1 s.
                if (*asked > m_schedule.longestRetryAfter) {
                    return response;
                }
                pause = *asked;
            }
            failure = "HTTP " + std::to_string(response.statusCode);
        } catch (const TransportError& error) {
            if (!isTransient(error) || attempt == attempts) {
                throw;
            }
            pause = m_schedule.pauses[attempt - 1];
            failure = error.description();
        }
        m_logger.log("Upload: attempt " + std::to_string(attempt) + " of " +
                     std::to_string(attempts) + " failed (" + failure + "), retrying in " +
                     secondsText(pause) + " s");
        m_pause(pause);
    }
}

} // namespace vantry
