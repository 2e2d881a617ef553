#pragma once

#include <string>
#include <vector>

namespace vantry {

// Joins the user's prompt settings into one system prompt.
class PromptBuilding {
public:
    virtual ~PromptBuilding() = default;

    virtual std::string
    buildSystemPrompt(const std::string& defaultPrompt, const std::string& userContext,
                      const std::vector<std::string>& vocabularyHints) const = 0;
};

} // namespace vantry
