// Saves settings and history in a tight loop until it is killed, printing the number of
// each completed round (both saved) on stdout. Rounds continue from the number the file
// already holds, so a parent can tell whether the newest saves survived a kill.
#include "infra/storage/AppSettings.h"
#include "infra/storage/QSettingsUserDefaults.h"
#include "infra/storage/SettingsStore.h"
#include "infra/storage/TranscriptionHistoryStore.h"

#include <fcntl.h>
#include <unistd.h>

#include <string>

int main(int argc, char** argv) {
    if (argc != 2) {
        return 2;
    }
    // The parent reads only as far as it likes; never block on a full pipe.
    ::fcntl(STDOUT_FILENO, F_SETFL, ::fcntl(STDOUT_FILENO, F_GETFL) | O_NONBLOCK);
    vantry::QSettingsUserDefaults defaults(argv[1]);
    vantry::SettingsStore settings(defaults);
    vantry::TranscriptionHistoryStore history(defaults);
    const std::string padding(2000, 'p');
    long first = 0;
    if (const auto stored = defaults.data(vantry::SettingsStore::kKey)) {
        if (const auto saved = vantry::AppSettings::fromJson(*stored);
            saved && saved->userContext.starts_with("round ")) {
            first = std::stol(saved->userContext.substr(6)) + 1;
        }
    }
    for (long round = first;; ++round) {
        settings.modifySettings([&](vantry::AppSettings& s) {
            s.userContext = "round " + std::to_string(round) + " " + padding;
        });
        history.add("round " + std::to_string(round));
        const std::string line = std::to_string(round) + "\n";
        [[maybe_unused]] auto ignored = ::write(STDOUT_FILENO, line.data(), line.size());
    }
}
