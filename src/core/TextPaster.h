#pragma once

#include <string>

namespace vantry {

// Delivers text into the application in front, as if the user had typed it.
class TextPaster {
public:
    virtual ~TextPaster() = default;

    // Pastes the text at the focused application's cursor; throws the paster's error.
    virtual void paste(const std::string& text) = 0;
};

} // namespace vantry
