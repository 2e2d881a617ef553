#pragma once

#include "core/Error.h"
#include "infra/config/Environment.h"

#include <filesystem>

namespace vantry {

class AutostartError final : public Error {
public:
    enum class Kind { cannotWrite, cannotRemove };

    static AutostartError cannotWrite(const std::filesystem::path& file);
    static AutostartError cannotRemove(const std::filesystem::path& file);

    Kind kind() const { return m_kind; }

private:
    AutostartError(Kind kind, std::string description);

    Kind m_kind;
};

// The desktop entry in the user's autostart folder that makes the session start Vantry at
// login. Present and not hidden means enabled.
class AutostartEntry final {
public:
    AutostartEntry(std::filesystem::path file, std::filesystem::path program);

    // $XDG_CONFIG_HOME/autostart/vantry.desktop, or ~/.config/autostart/vantry.desktop.
    static std::filesystem::path defaultFile(const Environment& environment);

    const std::filesystem::path& file() const { return m_file; }

    // Whether the session will start the program at login.
    bool isEnabled() const;
    // Writes the entry, pointing at the program; throws AutostartError.
    void enable() const;
    // Removes the entry; throws AutostartError.
    void disable() const;

    // The entry's text for the program.
    static std::string contents(const std::filesystem::path& program);

private:
    std::filesystem::path m_file;
    std::filesystem::path m_program;
};

} // namespace vantry
