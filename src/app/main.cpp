// vantry: push-to-talk dictation in the system tray. This file only wires the parts
// together; each lives in its own class.
#include "app/AppViewModel.h"
#include "app/CommandLine.h"
#include "app/ControlClient.h"
#include "app/ControlService.h"
#include "app/InstanceLock.h"
#include "app/QtBackgroundRunner.h"
#include "app/QuitSignals.h"
#include "app/views/ApiKeyField.h"
#include "app/views/DashboardWindow.h"
#include "app/views/SetupSection.h"
#include "app/views/TrayMenu.h"
#include "core/DefaultPromptBuilder.h"
#include "core/Text.h"
#include "infra/audio/MicrophoneRecorder.h"
#include "infra/audio/QtAudioRecording.h"
#include "infra/audio/RecordingRecovery.h"
#include "infra/audio/RecordingsFolder.h"
#include "infra/audio/SystemMicrophoneAccess.h"
#include "infra/config/AppConfiguration.h"
#include "infra/config/Environment.h"
#include "infra/desktop/AutostartEntry.h"
#include "infra/desktop/DesktopPlatform.h"
#include "infra/desktop/QtMainThreadExecutor.h"
#include "infra/http/RetryingHttpSender.h"
#include "infra/logging/AppLogger.h"
#include "infra/paste/ClipboardPaster.h"
#include "infra/portal/GlobalShortcutsPortal.h"
#include "infra/secrets/KeyringSecretStore.h"
#include "infra/secrets/StoredApiKey.h"
#include "infra/storage/KeptRecordings.h"
#include "infra/storage/QSettingsUserDefaults.h"
#include "infra/storage/Uuid.h"
#include "infra/transcription/ElevenLabsTranscriptionProvider.h"
#include "infra/transcription/KeyCheck.h"
#include "infra/transcription/ProxyTranscriptionProvider.h"

#include <QApplication>
#include <QDBusConnection>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>

namespace {

// Where the configuration's key was found, as the dashboard says it: the process
// environment wins over the env files.
std::string keyOrigin(const vantry::Environment& environment, const std::string& variable) {
    const auto found = environment.find(variable);
    const bool inEnvironment =
        found != environment.end() && !vantry::text::trimmed(found->second).empty();
    return (inEnvironment ? "the environment (" : "an env file (") + variable + ")";
}

} // namespace

int main(int argc, char** argv) {
    if (const auto request = vantry::CommandLine::parse(argc, argv);
        request.action != vantry::CommandLineRequest::Action::run) {
        if (request.action == vantry::CommandLineRequest::Action::control) {
            int status = 0;
            {
                const QCoreApplication bus(argc, argv); // the session bus only, no display
                status = vantry::ControlClient::run(request.command);
            }
            // Nothing is left to tear down. Qt's D-Bus thread may still be reading the bus's
            // last message while the program's static objects go away, and would print
            // warnings about types it no longer knows: end here instead.
            std::fflush(nullptr);
            std::_Exit(status);
        }
        return vantry::CommandLine::report(request);
    }

    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vantry"));
    QApplication::setOrganizationName(QStringLiteral("Vantry"));
    QApplication::setQuitOnLastWindowClosed(false);
    // A second start only brings the running program's dashboard forward: two programs
    // would record every hold twice.
    const auto claim = vantry::ControlService::claimName();
    if (claim == vantry::ControlService::Claim::heldByAnother) {
        const auto shown = vantry::ControlClient::send(vantry::ControlCommand::show);
        if (shown.kind != vantry::ControlClient::Outcome::Kind::done) {
            std::fprintf(stderr, "vantry: %s\n", shown.message.c_str());
        } else {
            std::puts("Vantry is already running; its dashboard has been brought forward.");
        }
        std::fflush(nullptr);
        std::_Exit(shown.kind == vantry::ControlClient::Outcome::Kind::done ? 0 : 1); // as above
    }

    const vantry::Environment environment = vantry::processEnvironment();
    // The bus name above hands a second start over; this lock also holds without a bus.
    const vantry::InstanceLock instanceLock(
        vantry::InstanceLock::defaultFile(vantry::defaultRecordingsFolder(environment)));
    if (instanceLock.state() == vantry::InstanceLock::State::heldByAnother) {
        std::fputs("vantry: Vantry is already running in this session, where its dashboard "
                   "cannot be brought forward (no session bus).\n",
                   stderr);
        std::fflush(nullptr);
        std::_Exit(1);
    }
    vantry::AppLogger logger(vantry::AppLogger::defaultLogFile(environment));
    vantry::QSettingsUserDefaults defaults(vantry::QSettingsUserDefaults::defaultFile(environment),
                                           &logger);
    vantry::SettingsStore settingsStore(defaults, &logger);
    vantry::TranscriptionHistoryStore historyStore(defaults, &logger);

    std::error_code error;
    const auto configuration =
        vantry::AppConfiguration::resolve(environment, std::filesystem::current_path(error),
                                          vantry::AppConfiguration::findBundledEnvFile(
                                              QApplication::applicationDirPath().toStdString()));
    logger.setSecrets(configuration.secrets());
    logger.log(configuration.sourcesDescription());
    const auto session = std::make_shared<vantry::HttpSession>();
    // Transient failures (no connection, 429, 503...) are tried again within the capture.
    const auto sender = std::make_shared<vantry::RetryingHttpSender>(session, logger);
    vantry::KeyringSecretStore keyring;
    const auto elevenLabsKey = std::make_shared<vantry::StoredApiKey>(
        configuration.elevenLabsAPIKey(), keyOrigin(environment, "ELEVENLABS_API_KEY"), keyring,
        "elevenlabs-api-key");
    const auto proxyKey = std::make_shared<vantry::StoredApiKey>(
        configuration.proxyAPIKey(), keyOrigin(environment, "TRANSCRIPTION_PROXY_API_KEY"), keyring,
        "proxy-api-key");

    for (const auto& key : {elevenLabsKey, proxyKey}) {
        key->onKeyringKey([&logger](const std::string& secret) { logger.addSecret(secret); });
    }

    vantry::QtMainThreadExecutor mainThread;
    vantry::QtBackgroundRunner background;
    const std::unique_ptr<vantry::DesktopPlatform> platform = vantry::openDesktopPlatform(
        mainThread, logger,
        vantry::QSettingsUserDefaults::defaultFile(environment).parent_path() /
            "remote-desktop-token");
    logger.log("Vantry: desktop platform " + platform->name());

    const auto elevenLabsProvider = std::make_shared<vantry::ElevenLabsTranscriptionProvider>(
        configuration, sender, elevenLabsKey);
    const auto proxyProvider =
        std::make_shared<vantry::ProxyTranscriptionProvider>(configuration, sender, proxyKey);
    const auto paster = std::make_shared<vantry::ClipboardPaster>(
        platform->pasteboard(), platform->keystrokes(), platform->permission(), logger);
    const vantry::Subscription pasteKeysSetting =
        settingsStore.settingsStream()
            .map([](const vantry::AppSettings& settings) { return settings.pasteWith; })
            .removeDuplicates()
            .sink([paster](const vantry::PasteKeys& keys) { paster->setPasteKeys(keys); });

    // Recordings that could not be transcribed wait there for a retry; what a run that was
    // killed left in the recordings folder joins them now.
    const auto keptRecordings = std::make_shared<vantry::KeptRecordings>(
        vantry::KeptRecordings::defaultFolder(environment), logger);
    for (const auto& recovered : vantry::recoverLeftBehindRecordings(
             vantry::defaultRecordingsFolder(environment), logger)) {
        keptRecordings->keep(recovered.file, "Vantry ended before this recording was sent.",
                             recovered.duration, settingsStore.settings().apiMode);
    }

    const auto recordingFactory = std::make_shared<vantry::QtAudioRecordingFactory>(&logger);
    vantry::AppServices services{
        .recorder = std::make_shared<vantry::MicrophoneRecorder>(
            recordingFactory, std::make_shared<vantry::SystemMicrophoneAccess>(), logger,
            vantry::defaultRecordingsFolder(environment), vantry::makeUuid),
        .paster = paster,
        .promptBuilder = std::make_shared<vantry::DefaultPromptBuilder>(),
        .elevenLabsProvider = elevenLabsProvider,
        .proxyProvider = proxyProvider,
        .keyEvents = platform->keyEvents(),
        .mainThread = mainThread,
        .background = background,
        .permission = platform->permission(),
        .pasteboard = platform->pasteboard(),
        .keyboardLayout = platform->keyboardLayout(),
        .logger = logger,
        .keptRecordings = keptRecordings,
    };
    const auto viewModel =
        vantry::AppViewModel::create(settingsStore, historyStore, std::move(services));

    const bool hasTray = vantry::TrayMenu::isSystemTrayAvailable();
    // The dashboard is built the first time it is asked for: most runs never open it, and
    // building it costs about half of the start-up work and memory of the tray alone.
    std::unique_ptr<vantry::DashboardWindow> dashboard;
    // Where the keys cannot be watched, the desktop's own shortcut (through its portal) is
    // the hotkey; where it has none, its shortcut settings can call the control interface.
    // The dashboard, built on first use, shows the note that applies then.
    QString hotkeyNote;
    const auto setHotkeyNote = [&](const QString& note) {
        hotkeyNote = note;
        if (dashboard) {
            dashboard->setHotkeyUnavailable(note);
        }
    };
    const QString controlNote = QStringLiteral(
        "This desktop does not let Vantry watch the keyboard, so the hotkey cannot work "
        "here. Bind a shortcut in your desktop's settings to \"vantry --start\" on press "
        "and \"vantry --finish\" on release, or to \"vantry --toggle\" (see the README).");
    std::unique_ptr<vantry::GlobalShortcutsPortal> desktopShortcut;
    if (!platform->seesKeys()) {
        setHotkeyNote(controlNote);
        desktopShortcut = std::make_unique<vantry::GlobalShortcutsPortal>(
            QDBusConnection::sessionBus(),
            vantry::GlobalShortcutsPortal::Handlers{
                [&viewModel] { viewModel->startCapture(); },
                [&viewModel] { viewModel->finishCapture(); },
                [&setHotkeyNote, controlNote](vantry::GlobalShortcutsPortal::State state,
                                              const std::string& trigger) {
                    if (state != vantry::GlobalShortcutsPortal::State::bound) {
                        setHotkeyNote(controlNote);
                        return;
                    }
                    setHotkeyNote(
                        QStringLiteral("Your desktop owns the hotkey: hold %1 to dictate. Change "
                                       "it in the desktop's shortcut settings, where Vantry's "
                                       "shortcut is called \"Hold to dictate\".")
                            .arg(trigger.empty() ? QStringLiteral("the shortcut you chose")
                                                 : QString::fromStdString(trigger)));
                }},
            logger);
        desktopShortcut->start(
            vantry::portalTrigger(settingsStore.settings().activationShortcutValue()));
    }
    // Check sends the silent clip from a worker and answers on the main thread; quitting
    // aborts it like any other request.
    const vantry::KeyCheck keyCheck(vantry::defaultRecordingsFolder(environment));
    const auto checkWith = [&](std::shared_ptr<vantry::TranscriptionProvider> provider) {
        return [&background, &mainThread, &keyCheck,
                provider](std::function<void(const std::string&)> done) {
            background.run([&mainThread, &keyCheck, provider, done = std::move(done)] {
                std::string outcome = keyCheck.run(*provider);
                mainThread.post([done, outcome = std::move(outcome)] { done(outcome); });
            });
        };
    };
    vantry::Subscription proxyKeyShown;
    const auto showDashboard = [&] {
        if (!dashboard) {
            dashboard = std::make_unique<vantry::DashboardWindow>(
                viewModel, QUrl(QStringLiteral(VANTRY_WEBSITE_URL)));
            // Without a tray the dashboard is the only way in and out: closing it quits.
            dashboard->setQuitOnClose(!hasTray);
            dashboard->setEndpoints(configuration.endpoints());
            dashboard->watchStorageProblem(defaults.storageProblem);
            if (!hotkeyNote.isEmpty()) {
                dashboard->setHotkeyUnavailable(hotkeyNote);
            }
            auto* elevenLabsKeyField = new vantry::ApiKeyField(
                QStringLiteral("ElevenLabs API key"), QStringLiteral("elevenlabs-api-key"),
                QStringLiteral("ELEVENLABS_API_KEY"), elevenLabsKey);
            elevenLabsKeyField->setCheck(checkWith(elevenLabsProvider));
            dashboard->addToSettings(elevenLabsKeyField);
            auto* proxyKeyField = new vantry::ApiKeyField(
                QStringLiteral("Proxy API key"), QStringLiteral("proxy-api-key"),
                QStringLiteral("TRANSCRIPTION_PROXY_API_KEY"), proxyKey);
            proxyKeyField->setCheck(checkWith(proxyProvider));
            dashboard->addToSettings(proxyKeyField);
            // The proxy's key is shown only while the proxy is the chosen backend.
            proxyKeyShown = settingsStore.settingsStream().sink(
                [proxyKeyField](const vantry::AppSettings& settings) {
                    proxyKeyField->setVisible(settings.apiMode == vantry::APIMode::proxy);
                });
            dashboard->addToSettings(new vantry::SetupSection(
                vantry::AutostartEntry(vantry::AutostartEntry::defaultFile(environment),
                                       QApplication::applicationFilePath().toStdString())));
        }
        dashboard->showAndRaise();
    };
    vantry::TrayMenu tray(viewModel, showDashboard, [] { QApplication::quit(); });
    tray.show();
    if (!hasTray) {
        showDashboard(); // never unreachable
    }
    // The audio server connection and the AAC encoder are made ready in the background once
    // the tray and the first window are up, so that neither the start nor the first press
    // waits for them. Not sooner: loading FFmpeg holds the dynamic linker's lock, and the
    // plugins Qt loads while drawing the first window would wait for it.
    std::jthread recorderPreparation;
    QTimer::singleShot(std::chrono::milliseconds(500),
                       [&] { recorderPreparation = recordingFactory->prepareInBackground(); });
    const vantry::QuitSignals quitSignals([] { QApplication::quit(); });

    // Quitting never waits on the network, the microphone or the application in front:
    // a recording is finished and kept, a transfer aborted, a paste not made, and
    // the capture ends as a failed one. What finished before is in the history and the
    // log. Workers end before anything they use is destroyed.
    QObject::connect(&application, &QCoreApplication::aboutToQuit, [&] {
        viewModel->beginShutdown();
        mainThread.beginShutdown();
        paster->shutdown();
        session->abortAll();
        if (!background.waitForDone(std::chrono::seconds(5))) {
            // A worker stuck in a system call: leave without touching what it may use.
            logger.log("Vantry: a capture did not end in time; quitting without it");
            logger.flush();
            std::_Exit(0);
        }
        mainThread.drain();
        mainThread.close();
    });

    // Desktop shortcuts and `vantry --start` reach the program through the session bus.
    vantry::ControlService control(
        [&](vantry::ControlCommand command) {
            return vantry::applyControlCommand(*viewModel, command, showDashboard);
        },
        logger);
    if (claim != vantry::ControlService::Claim::owned || !control.publish()) {
        logger.log("Control: no session bus; vantry --start, --finish, --toggle and --show "
                   "cannot reach this program");
    }

    return QApplication::exec();
}
