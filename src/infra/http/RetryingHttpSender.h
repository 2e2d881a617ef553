#pragma once

#include "core/Logger.h"
#include "infra/http/HttpSession.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vantry {

// Sends a request again after a failure that is likely to pass by itself: no answer
// (connection refused or reset, time-out) or an answer 408, 429, 500, 502, 503 or 504. Up
// to two more attempts, after a pause of 1 s and then 3 s; a Retry-After of up to 10 s
// takes the pause's place, a longer one ends the attempts (the backend asks for more than
// a dictation should wait, and the caller keeps the recording). Every attempt sends the
// same bytes. Each retry writes one log line; the last attempt's answer or error is what
// the caller gets, exactly as from the session.
class RetryingHttpSender final : public HttpSender {
public:
    struct Schedule {
        // One pause per retry, in order.
        std::vector<std::chrono::milliseconds> pauses{std::chrono::seconds(1),
                                                      std::chrono::seconds(3)};
        std::chrono::seconds longestRetryAfter{10};
    };
    // Waits between attempts; throws ShutdownError when the program quits meanwhile.
    using Pause = std::function<void(std::chrono::milliseconds)>;

    // Pauses through the session, so that abortAll() ends them at once.
    RetryingHttpSender(std::shared_ptr<const HttpSession> session, Logger& logger);
    RetryingHttpSender(std::shared_ptr<const HttpSession> session, Logger& logger,
                       Schedule schedule);
    // Pauses through the given function instead (tests record them).
    RetryingHttpSender(std::shared_ptr<const HttpSender> sender, Logger& logger, Pause pause);

    HttpResponse send(const HttpRequest& request) const override;

    static bool isTransient(long statusCode);
    static bool isTransient(const TransportError& error);
    // The Retry-After header's delay in seconds; nothing when absent or not a number
    // (the date form is not used by speech-to-text backends).
    static std::optional<std::chrono::seconds> retryAfter(const HttpHeaders& headers);

private:
    const std::shared_ptr<const HttpSender> m_sender;
    Logger& m_logger;
    const Pause m_pause;
    const Schedule m_schedule;
};

} // namespace vantry
