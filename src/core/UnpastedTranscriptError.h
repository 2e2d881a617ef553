#pragma once

#include "Error.h"

#include <string>
#include <utility>

namespace vantry {

// The backend returned a transcript, but pasting it failed. The description is the
// paster's own; the transcript travels with it so that the caller can still keep it.
class UnpastedTranscriptError final : public Error {
public:
    UnpastedTranscriptError(std::string transcript, std::string pasteFailure)
        : Error(std::move(pasteFailure))
        , m_transcript(std::move(transcript)) {}

    const std::string& transcript() const noexcept { return m_transcript; }

private:
    std::string m_transcript;
};

} // namespace vantry
