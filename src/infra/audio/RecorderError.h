/*
 * Defines the error the recorder raises, each made by a named static factory that pairs a Kind
 * with its message. The constructor is private, so these factories are the only way to build one,
 * and callers can branch on kind() instead of matching the text.
 */
#pragma once

#include "core/Error.h"

#include <string>

namespace vantry {

class RecorderError final : public Error {
public:
    enum class Kind {
        failedToPrepareRecording,
        microphonePermissionDenied,
        failedToCreateOutputDirectory,
        notRecording,
        outputFileMissing
    };

    // The caller's details follow the fixed sentence: details "device busy" give "Unable to
    // prepare audio recorder. device busy".
    static RecorderError failedToPrepareRecording(const std::string& details) {
        return {Kind::failedToPrepareRecording, "Unable to prepare audio recorder. " + details};
    }
    static RecorderError microphonePermissionDenied() {
        return {
            Kind::microphonePermissionDenied,
            "Microphone permission is required. Allow microphone access in the system settings."};
    }
    static RecorderError failedToCreateOutputDirectory() {
        return {Kind::failedToCreateOutputDirectory,
                "Unable to prepare temporary audio output directory."};
    }
    static RecorderError notRecording() { return {Kind::notRecording, "Recording is not active."}; }
    static RecorderError outputFileMissing() {
        return {Kind::outputFileMissing, "Recording finished but no audio file was found."};
    }

    Kind kind() const { return m_kind; }

private:
    RecorderError(Kind kind, std::string description)
        : Error(std::move(description))
        , m_kind(kind) {}

    Kind m_kind;
};

} // namespace vantry
