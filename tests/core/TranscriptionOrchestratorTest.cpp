/*
 * Tests the capture pipeline of TranscriptionOrchestrator with fakes for the recorder, provider,
 * paster, prompt builder and recording keeper. Each fake appends an entry to one shared journal,
 * so every test can compare the exact order of calls across services. The fixture wires a fresh
 * orchestrator around a real temporary audio file. The tests then check the returned transcript,
 * what reached the provider, whether the file still exists afterwards, and how failures of each
 * step travel: rethrown, handed to a keeper, or wrapped with the transcript.
 */
#include "core/TranscriptionOrchestrator.h"

#include "core/DefaultPromptBuilder.h"
#include "core/Error.h"
#include "core/UnpastedTranscriptError.h"
#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace vantry {
namespace {

// Every fake writes what it was asked into one shared journal, so the order of calls
// across services is visible.
using Journal = std::vector<std::string>;

// Deriving from Error and reusing its constructors gives the fakes an exception whose
// description() is the message passed in. Catching this type in the tests shows the error came
// from a fake unchanged.
struct FakeFailure : Error {
    using Error::Error;
};

class RecordingRecorder final : public AudioRecorder {
public:
    RecordingRecorder(Journal& journal, std::filesystem::path file)
        : m_journal(journal)
        , m_file(std::move(file)) {}
    void startRecording() override { m_journal.push_back("start"); }
    // The journal entry comes before the throw, so a failing stop still shows up as "stop".
    std::filesystem::path stopRecording() override {
        m_journal.push_back("stop");
        if (failStop) {
            throw FakeFailure("recorder failed");
        }
        return m_file;
    }
    bool failStop = false;

private:
    Journal& m_journal;
    std::filesystem::path m_file;
};

class RecordingProvider final : public TranscriptionProvider {
public:
    RecordingProvider(Journal& journal, std::string name)
        : m_journal(journal)
        , m_name(std::move(name)) {}
    // The request is recorded and the file's existence is checked during the call. This lets the
    // tests prove that the orchestrator deletes the audio only after transcription.
    TranscriptionResult transcribe(const TranscriptionRequest& request) override {
        m_journal.push_back("transcribe:" + m_name);
        lastRequest = request;
        fileExistedDuringTranscribe = std::filesystem::exists(request.audioFileURL);
        if (fail) {
            throw FakeFailure("provider failed");
        }
        return {text};
    }
    bool fail = false;
    // The padding around the default text proves that the orchestrator returns and pastes the
    // provider's text without trimming it.
    std::string text = "  hello world \n";
    std::optional<TranscriptionRequest> lastRequest;
    bool fileExistedDuringTranscribe = false;

private:
    Journal& m_journal;
    std::string m_name;
};

class RecordingPaster final : public TextPaster {
public:
    explicit RecordingPaster(Journal& journal)
        : m_journal(journal) {}
    void paste(const std::string& text) override {
        m_journal.push_back("paste:" + text);
        if (fail) {
            throw FakeFailure("paster failed");
        }
    }
    bool fail = false;

private:
    Journal& m_journal;
};

class RecordingPromptBuilder final : public PromptBuilding {
public:
    explicit RecordingPromptBuilder(Journal& journal)
        : m_journal(journal) {}
    // Delegating to DefaultPromptBuilder keeps the expected prompt text real, while the journal
    // still records that a prompt was built.
    std::string buildSystemPrompt(const std::string& defaultPrompt, const std::string& userContext,
                                  const std::vector<std::string>& hints) const override {
        m_journal.push_back("prompt");
        return DefaultPromptBuilder().buildSystemPrompt(defaultPrompt, userContext, hints);
    }

private:
    Journal& m_journal;
};

// Takes recordings away into its own folder, or refuses them.
class RecordingKeeperFake final : public RecordingKeeper {
public:
    RecordingKeeperFake(Journal& journal, std::filesystem::path folder)
        : m_journal(journal)
        , m_folder(std::move(folder)) {}
    // Taking a recording moves it into the keeper's folder, so the original path disappears.
    // Refusing returns false and leaves the file where it is.
    bool keep(const std::filesystem::path& recording, const std::string& failure) override {
        m_journal.push_back("keep:" + failure);
        if (refuse) {
            return false;
        }
        std::filesystem::create_directories(m_folder);
        std::filesystem::rename(recording, m_folder / recording.filename());
        return true;
    }
    bool refuse = false;

private:
    Journal& m_journal;
    std::filesystem::path m_folder;
};

class TranscriptionOrchestratorTest : public testing::Test {
protected:
    test::TemporaryDirectory directory;
    // Members initialise in declaration order. The directory must exist before this file is
    // written, and the journal must exist before the fakes below bind references to it.
    std::filesystem::path audio = directory.write("capture.m4a", "audio bytes");
    Journal journal;
    std::shared_ptr<RecordingRecorder> recorder =
        std::make_shared<RecordingRecorder>(journal, audio);
    std::shared_ptr<RecordingProvider> provider =
        std::make_shared<RecordingProvider>(journal, "own");
    std::shared_ptr<RecordingPaster> paster = std::make_shared<RecordingPaster>(journal);
    // Built without a keeper, so failures here cannot hand a recording over.
    TranscriptionOrchestrator orchestrator{recorder, provider, paster,
                                           std::make_shared<RecordingPromptBuilder>(journal)};

    // Fixed inputs: prompt "P", context " ctx ", hints " a " and "", locale "en-US". An empty
    // override means the orchestrator's own provider is used.
    std::string finish(const std::shared_ptr<TranscriptionProvider>& override = {}) {
        return orchestrator.finishCapture("P", " ctx ", {" a ", ""}, "en-US", override);
    }
    // Only FakeFailure is caught; any other exception type escapes and fails the test on its own.
    void expectFailure(const std::string& description) {
        try {
            finish();
            FAIL() << "expected " << description;
        } catch (const FakeFailure& error) {
            EXPECT_EQ(error.description(), description);
        }
    }
};

TEST_F(TranscriptionOrchestratorTest, RunsStepsInOrderAndDeletesTheFile) {
    EXPECT_EQ(finish(), "  hello world \n");
    EXPECT_EQ(journal, (Journal{"stop", "prompt", "transcribe:own", "paste:  hello world \n"}));
    EXPECT_TRUE(provider->fileExistedDuringTranscribe);
    EXPECT_FALSE(std::filesystem::exists(audio));

    const auto& request = *provider->lastRequest;
    EXPECT_EQ(request.audioFileURL, audio);
    // Worked example: context " ctx " is trimmed to "ctx", the hint " a " becomes "- a", and the
    // empty hint is dropped. Sections are joined by blank lines after the default prompt "P".
    EXPECT_EQ(request.systemPrompt, "P\n\nUser context:\nctx\n\nPreferred vocabulary:\n- a");
    EXPECT_EQ(request.userContext, " ctx "); // untrimmed
    EXPECT_EQ(request.vocabularyHints, (std::vector<std::string>{" a ", ""}));
    EXPECT_EQ(request.locale, "en-US");
}

TEST_F(TranscriptionOrchestratorTest, BlankTranscriptIsNotPasted) {
    // The last value is a non-ASCII space, which the text tests show trimming treats as white
    // space. The audio is rewritten each round because the previous round deleted it.
    for (const std::string blank : {"", " \n\t ", "\u3000"}) {
        journal.clear();
        audio = directory.write("capture.m4a", "audio bytes");
        provider->text = blank;
        EXPECT_EQ(finish(), blank);
        EXPECT_EQ(journal, (Journal{"stop", "prompt", "transcribe:own"}));
        EXPECT_FALSE(std::filesystem::exists(audio));
    }
}

// The stop throws before returning a path, so nothing after it runs and the file is left alone.
TEST_F(TranscriptionOrchestratorTest, RecorderFailureStopsEverythingAndKeepsTheFile) {
    recorder->failStop = true;
    expectFailure("recorder failed");
    EXPECT_EQ(journal, (Journal{"stop"}));
    EXPECT_TRUE(std::filesystem::exists(audio));
}

TEST_F(TranscriptionOrchestratorTest, ProviderFailureSkipsPasteAndDeletesTheFile) {
    provider->fail = true;
    expectFailure("provider failed");
    EXPECT_EQ(journal, (Journal{"stop", "prompt", "transcribe:own"}));
    EXPECT_FALSE(std::filesystem::exists(audio));
}

// In both rounds the provider's error reaches the caller unchanged and the original file is gone.
// Only an accepting keeper leaves a copy in its folder.
TEST_F(TranscriptionOrchestratorTest, ProviderFailureHandsTheRecordingToTheKeeper) {
    for (const bool refuse : {false, true}) {
        SCOPED_TRACE(refuse ? "keeper refuses" : "keeper takes it");
        journal.clear();
        audio = directory.write("capture.m4a", "audio bytes");
        const auto keeper = std::make_shared<RecordingKeeperFake>(journal, directory / "kept");
        keeper->refuse = refuse;
        // DefaultPromptBuilder does not journal, which is why no "prompt" entry is expected below.
        TranscriptionOrchestrator keeping{recorder, provider, paster,
                                          std::make_shared<DefaultPromptBuilder>(), keeper};
        provider->fail = true;
        try {
            keeping.finishCapture("P", "", {}, std::nullopt);
            ADD_FAILURE() << "expected the provider's error";
        } catch (const FakeFailure& error) {
            EXPECT_EQ(error.description(), "provider failed"); // unchanged
        }
        EXPECT_EQ(journal, (Journal{"stop", "transcribe:own", "keep:provider failed"}));
        EXPECT_FALSE(std::filesystem::exists(audio));
        EXPECT_EQ(std::filesystem::exists(directory / "kept/capture.m4a"), !refuse);
        // Clearing the keeper's folder keeps the refusing round from seeing the file kept in the
        // round before.
        std::filesystem::remove_all(directory / "kept");
    }
}

// When pasting fails, the error is rethrown as UnpastedTranscriptError carrying the paster's
// description and the transcript, and the keeper is never called.
TEST_F(TranscriptionOrchestratorTest, PasteFailureHandsTheTranscriptOverAndDeletesTheFile) {
    paster->fail = true;
    const auto keeper = std::make_shared<RecordingKeeperFake>(journal, directory / "kept");
    TranscriptionOrchestrator keeping{recorder, provider, paster,
                                      std::make_shared<RecordingPromptBuilder>(journal), keeper};
    try {
        keeping.finishCapture("P", "", {}, std::nullopt);
        FAIL() << "expected the paste failure";
    } catch (const UnpastedTranscriptError& error) {
        EXPECT_EQ(error.description(), "paster failed");
        EXPECT_EQ(error.transcript(), "  hello world \n");
    }
    EXPECT_EQ(journal.back(), "paste:  hello world \n"); // the keeper was not involved
    EXPECT_FALSE(std::filesystem::exists(audio));
}

// Re-sending a recording skips the recorder entirely. The last argument decides whether to paste:
// false leaves no paste entry and true adds one. The file survives both calls and a provider
// failure.
TEST_F(TranscriptionOrchestratorTest, KeptRecordingIsSentAgainWithoutTheRecorder) {
    const auto kept = directory.write("kept.m4a", "kept audio");
    EXPECT_EQ(orchestrator.transcribeRecording(kept, "P", "", {}, std::nullopt, {}, false),
              "  hello world \n");
    EXPECT_EQ(orchestrator.transcribeRecording(kept, "P", "", {}, std::nullopt, {}, true),
              "  hello world \n");
    EXPECT_EQ(journal, (Journal{"prompt", "transcribe:own", "prompt", "transcribe:own",
                                "paste:  hello world \n"}));
    EXPECT_EQ(provider->lastRequest->audioFileURL, kept);
    EXPECT_TRUE(std::filesystem::exists(kept)) << "its owner decides what becomes of it";

    provider->fail = true;
    EXPECT_THROW(orchestrator.transcribeRecording(kept, "P", "", {}, std::nullopt, {}, true),
                 FakeFailure);
    EXPECT_TRUE(std::filesystem::exists(kept));
}

// The provider passed as an override takes the whole request; the own provider is never called, so
// its lastRequest stays empty.
TEST_F(TranscriptionOrchestratorTest, OverrideProviderReplacesOwnProvider) {
    auto other = std::make_shared<RecordingProvider>(journal, "override");
    other->text = "from override";
    EXPECT_EQ(finish(other), "from override");
    EXPECT_EQ(journal, (Journal{"stop", "prompt", "transcribe:override", "paste:from override"}));
    EXPECT_FALSE(provider->lastRequest.has_value());
}

// Audio that is already gone before cleanup is not an error; the transcript is still returned.
TEST_F(TranscriptionOrchestratorTest, FileAlreadyGoneStillReturnsTranscript) {
    std::filesystem::remove(audio);
    EXPECT_EQ(finish(), "  hello world \n");
}

// Starting a capture touches only the recorder: one "start" entry and nothing else.
TEST_F(TranscriptionOrchestratorTest, StartCaptureStartsTheRecorder) {
    orchestrator.startCapture();
    EXPECT_EQ(journal, (Journal{"start"}));
}

} // namespace
} // namespace vantry
