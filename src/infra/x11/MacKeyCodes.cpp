#include "infra/x11/MacKeyCodes.h"

#include <array>
#include <utility>

namespace vantry::x11 {
namespace {

// {X11 keycode, macOS key code}. Where two PC keys share a Mac code (Print Screen and
// F13, as Apple maps PC keyboards), the first row is the one used to send the key.
constexpr std::pair<unsigned, std::uint16_t> kKeys[] = {
    // Letters
    {38, 0},
    {39, 1},
    {40, 2},
    {41, 3},
    {43, 4},
    {42, 5},
    {52, 6},
    {53, 7},
    {54, 8},
    {55, 9},
    {56, 11},
    {24, 12},
    {25, 13},
    {26, 14},
    {27, 15},
    {29, 16},
    {28, 17},
    {30, 32},
    {31, 34},
    {32, 31},
    {33, 35},
    {46, 37},
    {44, 38},
    {45, 40},
    {57, 45},
    {58, 46},
    // Digits and punctuation
    {10, 18},
    {11, 19},
    {12, 20},
    {13, 21},
    {15, 22},
    {14, 23},
    {21, 24},
    {18, 25},
    {16, 26},
    {20, 27},
    {17, 28},
    {19, 29},
    {35, 30},
    {34, 33},
    {48, 39},
    {47, 41},
    {51, 42},
    {59, 43},
    {61, 44},
    {60, 47},
    {49, 50},
    {94, 10},
    // Editing and whitespace
    {36, 36},
    {23, 48},
    {65, 49},
    {22, 51},
    {9, 53},
    {119, 117},
    {118, 114},
    // Modifiers
    {134, 54},
    {133, 55},
    {50, 56},
    {66, 57},
    {64, 58},
    {37, 59},
    {62, 60},
    {108, 61},
    {105, 62},
    {135, 110},
    // Function keys
    {67, 122},
    {68, 120},
    {69, 99},
    {70, 118},
    {71, 96},
    {72, 97},
    {73, 98},
    {74, 100},
    {75, 101},
    {76, 109},
    {95, 103},
    {96, 111},
    {191, 105},
    {192, 107},
    {193, 113},
    {194, 106},
    {195, 64},
    {196, 79},
    {197, 80},
    {198, 90},
    {107, 105},
    {78, 107},
    {127, 113},
    // Navigation
    {110, 115},
    {115, 119},
    {112, 116},
    {117, 121},
    {113, 123},
    {114, 124},
    {116, 125},
    {111, 126},
    // Keypad
    {90, 82},
    {87, 83},
    {88, 84},
    {89, 85},
    {83, 86},
    {84, 87},
    {85, 88},
    {79, 89},
    {80, 91},
    {81, 92},
    {91, 65},
    {63, 67},
    {86, 69},
    {77, 71},
    {106, 75},
    {104, 76},
    {82, 78},
    {125, 81},
    // Media keys found on many PC keyboards
    {121, 74},
    {122, 73},
    {123, 72},
};

} // namespace

std::optional<std::uint16_t> macKeyCode(unsigned x11KeyCode) {
    for (const auto& [x11, mac] : kKeys) {
        if (x11 == x11KeyCode) {
            return mac;
        }
    }
    return std::nullopt;
}

std::optional<unsigned> x11KeyCode(std::uint16_t macKeyCode) {
    for (const auto& [x11, mac] : kKeys) {
        if (mac == macKeyCode) {
            return x11;
        }
    }
    return std::nullopt;
}

} // namespace vantry::x11
