#include "infra/x11/TerminalWindows.h"

#include <algorithm>
#include <cctype>

namespace vantry::x11 {
namespace {

struct Terminal {
    std::string_view name; // lower-case WM_CLASS instance or class
    PasteKeys keys;
};

// Control+Shift+V pastes the clipboard in the VTE, Qt and GPU terminals. xterm and the
// rxvt family have no clipboard keystroke by default: Shift+Insert pastes the primary
// selection there.
constexpr Terminal kTerminals[] = {
    {"xterm", PasteKeys::shiftInsert},
    {"uxterm", PasteKeys::shiftInsert},
    {"lxterm", PasteKeys::shiftInsert},
    {"koi8rxterm", PasteKeys::shiftInsert},
    {"urxvt", PasteKeys::shiftInsert},
    {"rxvt", PasteKeys::shiftInsert},
    {"rxvt-unicode", PasteKeys::shiftInsert},
    {"aterm", PasteKeys::shiftInsert},
    {"eterm", PasteKeys::shiftInsert},
    {"gnome-terminal", PasteKeys::controlShiftV},
    {"gnome-terminal-server", PasteKeys::controlShiftV},
    {"org.gnome.terminal", PasteKeys::controlShiftV},
    {"kgx", PasteKeys::controlShiftV},
    {"org.gnome.console", PasteKeys::controlShiftV},
    {"mate-terminal", PasteKeys::controlShiftV},
    {"xfce4-terminal", PasteKeys::controlShiftV},
    {"lxterminal", PasteKeys::controlShiftV},
    {"qterminal", PasteKeys::controlShiftV},
    {"konsole", PasteKeys::controlShiftV},
    {"org.kde.konsole", PasteKeys::controlShiftV},
    {"yakuake", PasteKeys::controlShiftV},
    {"terminator", PasteKeys::controlShiftV},
    {"tilix", PasteKeys::controlShiftV},
    {"com.gexperts.tilix", PasteKeys::controlShiftV},
    {"sakura", PasteKeys::controlShiftV},
    {"terminology", PasteKeys::controlShiftV},
    {"guake", PasteKeys::controlShiftV},
    {"tilda", PasteKeys::controlShiftV},
    {"roxterm", PasteKeys::controlShiftV},
    {"deepin-terminal", PasteKeys::controlShiftV},
    {"io.elementary.terminal", PasteKeys::controlShiftV},
    {"cool-retro-term", PasteKeys::controlShiftV},
    {"kitty", PasteKeys::controlShiftV},
    {"alacritty", PasteKeys::controlShiftV},
    {"foot", PasteKeys::controlShiftV},
    {"footclient", PasteKeys::controlShiftV},
    {"org.wezfurlong.wezterm", PasteKeys::controlShiftV},
    {"st", PasteKeys::controlShiftV},
    {"st-256color", PasteKeys::controlShiftV},
    {"termit", PasteKeys::controlShiftV},
    {"lilyterm", PasteKeys::controlShiftV},
};

bool sameName(std::string_view wmClassPart, std::string_view name) {
    return wmClassPart.size() == name.size() &&
           std::equal(wmClassPart.begin(), wmClassPart.end(), name.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) == b;
           });
}

} // namespace

std::optional<PasteDestination> terminalPasteDestination(std::string_view instance,
                                                         std::string_view windowClass) {
    for (const Terminal& terminal : kTerminals) {
        if (sameName(instance, terminal.name) || sameName(windowClass, terminal.name)) {
            return PasteDestination{terminal.keys, std::nullopt};
        }
    }
    return std::nullopt;
}

} // namespace vantry::x11
