#pragma once

#include "TemporaryDirectory.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <string>

namespace vantry::test {

// The environment for the real program in a home of the test's own (settings, history and
// log inside it), sending to a loopback backend with the given key.
inline QProcessEnvironment vantryEnvironment(const TemporaryDirectory& home,
                                             const std::string& backendUrl, const QString& key) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", QString::fromStdString(home.path()));
    environment.insert("XDG_CONFIG_HOME", QString::fromStdString(home / "config"));
    environment.insert("XDG_STATE_HOME", QString::fromStdString(home / "state"));
    environment.insert("XDG_DATA_HOME", QString::fromStdString(home / "data"));
    environment.insert("ELEVENLABS_API_KEY", key);
    environment.insert("ELEVENLABS_API_BASE_URL", QString::fromStdString(backendUrl));
    return environment;
}

// Starts the program from the home folder, its output going to the test's.
inline bool startVantry(QProcess& vantry, const TemporaryDirectory& home,
                        const QProcessEnvironment& environment) {
    vantry.setProcessEnvironment(environment);
    vantry.setWorkingDirectory(QString::fromStdString(home.path()));
    vantry.setProcessChannelMode(QProcess::ForwardedChannels);
    vantry.start(QStringLiteral(VANTRY_PROGRAM), {});
    return vantry.waitForStarted();
}

} // namespace vantry::test
