#pragma once

#include "PromptBuilding.h"

namespace vantry {

// Default prompt, then "User context:" and "Preferred vocabulary:" sections when they have
// content, separated by an empty line.
class DefaultPromptBuilder final : public PromptBuilding {
public:
    std::string buildSystemPrompt(const std::string& defaultPrompt, const std::string& userContext,
                                  const std::vector<std::string>& vocabularyHints) const override;
};

} // namespace vantry
