// Records the default microphone into the folder given until it is killed. Prints
// "recording" once capture has started.
#include "infra/audio/MicrophoneRecorder.h"
#include "infra/audio/QtAudioRecording.h"
#include "infra/audio/SystemMicrophoneAccess.h"
#include "support/RecordingLogger.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    // Exactly one argument, the output folder, is expected; a wrong call exits with 2, which keeps
    // it apart from the 1 returned when recording fails to start.
    if (argc != 2) {
        return 2;
    }
    vantry::test::RecordingLogger logger;
    vantry::MicrophoneRecorder recorder(std::make_shared<vantry::QtAudioRecordingFactory>(),
                                        std::make_shared<vantry::SystemMicrophoneAccess>(), logger,
                                        argv[1], [] { return std::string("REC"); });
    try {
        recorder.startRecording();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    // This line is printed only after startRecording returned, so a parent reading stdout knows
    // capture has begun. The flush matters because stdout to a pipe is buffered and the line could
    // otherwise stay unsent.
    std::puts("recording");
    std::fflush(stdout);
    // Nothing in this function stops the event loop, so the process runs until it is killed.
    return QCoreApplication::exec();
}
