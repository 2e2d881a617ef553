#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vantry {

// What the pipeline hands a transcription provider for one capture.
struct TranscriptionRequest {
    // The finished recording; it exists while the request is in use.
    std::filesystem::path audioFileURL;
    std::string systemPrompt;
    // The user-context setting as stored, untrimmed.
    std::string userContext;
    std::vector<std::string> vocabularyHints;
    // Absent when the user chose no language.
    std::optional<std::string> locale;
};

// The transcript a provider returns, untrimmed.
struct TranscriptionResult {
    std::string text;
};

} // namespace vantry
