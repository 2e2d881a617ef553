#pragma once

#include "core/APIMode.h"
#include "core/Logger.h"
#include "infra/config/Environment.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vantry {

// A recording that could not be transcribed, kept so that it can be sent again.
struct KeptRecording {
    std::string id; // the file's name without its extension
    std::filesystem::path file;
    std::string error; // the description of the last failure
    std::chrono::system_clock::time_point recordedAt;
    std::chrono::milliseconds duration{0};
    APIMode apiMode = APIMode::bringYourOwnElevenLabsKey; // the backend it was meant for
    std::uintmax_t bytes = 0;

    bool operator==(const KeptRecording&) const = default;
};

// The folder of kept recordings: each audio file with a small JSON file beside it (error,
// time, duration, backend). The folder is private (0700) and so is every file (0600). At
// most Limits::count recordings or Limits::bytes are kept: the oldest go first, each with
// a log line. Thread-safe: a capture worker keeps, the main thread lists, retries and
// deletes.
class KeptRecordings final {
public:
    struct Limits {
        std::size_t count = 20;
        std::uintmax_t bytes = 200ULL * 1024 * 1024;
    };
    using Clock = std::function<std::chrono::system_clock::time_point()>;

    KeptRecordings(std::filesystem::path folder, Logger& logger);
    KeptRecordings(std::filesystem::path folder, Logger& logger, Limits limits, Clock clock);

    KeptRecordings(const KeptRecordings&) = delete;
    KeptRecordings& operator=(const KeptRecordings&) = delete;

    // $XDG_DATA_HOME/Vantry/unsent, normally ~/.local/share/Vantry/unsent.
    static std::filesystem::path defaultFolder(const Environment& environment);

    const std::filesystem::path& folder() const { return m_folder; }

    // Moves the recording in with what a retry needs; recordedAt defaults to now. Nothing,
    // with a log line, when it cannot be kept (the recording is then where it was).
    std::optional<KeptRecording>
    keep(const std::filesystem::path& recording, const std::string& error,
         std::chrono::milliseconds duration, APIMode apiMode,
         std::optional<std::chrono::system_clock::time_point> recordedAt = std::nullopt);
    // Every kept recording, newest first.
    std::vector<KeptRecording> list() const;
    // The recording with this id, if it is still kept.
    std::optional<KeptRecording> find(const std::string& id) const;
    // Notes the failure of another attempt.
    void setError(const std::string& id, const std::string& error);
    // Deletes the recording and its details.
    void remove(const std::string& id);

private:
    std::vector<KeptRecording> listLocked() const;
    bool writeDetails(const KeptRecording& recording) const;
    void removeLocked(const std::string& id) const;
    void enforceLimits(const std::string& newest) const;

    const std::filesystem::path m_folder;
    Logger& m_logger;
    const Limits m_limits;
    const Clock m_clock;
    mutable std::mutex m_mutex;
};

} // namespace vantry
