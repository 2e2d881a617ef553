#include "infra/desktop/AutostartEntry.h"

#include <fstream>
#include <sstream>

namespace vantry {
namespace {

// An Exec argument: bare when it holds only plain characters, otherwise in double quotes
// with the characters the desktop entry format reserves escaped. Backslashes are doubled
// once more because Exec is itself a string value.
std::string execArgument(const std::string& argument) {
    const bool plain = !argument.empty() &&
                       argument.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopq"
                                                  "rstuvwxyz0123456789/._+-") == std::string::npos;
    if (plain) {
        return argument;
    }
    std::string quoted = "\"";
    for (const char c : argument) {
        if (c == '"' || c == '`' || c == '$') {
            quoted += '\\';
        } else if (c == '\\') {
            quoted += "\\\\\\";
        } else if (c == '%') {
            quoted += '%';
        }
        quoted += c;
    }
    return quoted + "\"";
}

} // namespace

AutostartError::AutostartError(Kind kind, std::string description)
    : Error(std::move(description))
    , m_kind(kind) {}

AutostartError AutostartError::cannotWrite(const std::filesystem::path& file) {
    return {Kind::cannotWrite, "Unable to write " + file.string() + "."};
}

AutostartError AutostartError::cannotRemove(const std::filesystem::path& file) {
    return {Kind::cannotRemove, "Unable to remove " + file.string() + "."};
}

AutostartEntry::AutostartEntry(std::filesystem::path file, std::filesystem::path program)
    : m_file(std::move(file))
    , m_program(std::move(program)) {}

std::filesystem::path AutostartEntry::defaultFile(const Environment& environment) {
    return configHome(environment) / "autostart" / "vantry.desktop";
}

std::string AutostartEntry::contents(const std::filesystem::path& program) {
    std::ostringstream text;
    text << "[Desktop Entry]\n"
         << "Type=Application\n"
         << "Name=Vantry\n"
         << "Comment=Push-to-talk dictation\n"
         << "Exec=" << execArgument(program.string()) << "\n"
         << "Icon=vantry\n"
         << "Terminal=false\n"
         << "X-GNOME-Autostart-enabled=true\n";
    return text.str();
}

bool AutostartEntry::isEnabled() const {
    std::ifstream in(m_file);
    if (!in) {
        return false;
    }
    // A session ignores an entry marked hidden; so does this switch.
    for (std::string line; std::getline(in, line);) {
        if (line == "Hidden=true") {
            return false;
        }
    }
    return true;
}

void AutostartEntry::enable() const {
    std::error_code error;
    std::filesystem::create_directories(m_file.parent_path(), error);
    // Written beside the entry and renamed over it, so a session never reads half of it.
    const std::filesystem::path partial = m_file.string() + ".partial";
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        out << contents(m_program);
        out.close();
        if (!out) {
            std::filesystem::remove(partial, error);
            throw AutostartError::cannotWrite(m_file);
        }
    }
    std::filesystem::rename(partial, m_file, error);
    if (error) {
        std::filesystem::remove(partial, error);
        throw AutostartError::cannotWrite(m_file);
    }
}

void AutostartEntry::disable() const {
    std::error_code error;
    std::filesystem::remove(m_file, error);
    if (error) {
        throw AutostartError::cannotRemove(m_file);
    }
}

} // namespace vantry
