#include "DefaultPromptBuilder.h"

#include "Text.h"

namespace vantry {

std::string
DefaultPromptBuilder::buildSystemPrompt(const std::string& defaultPrompt,
                                        const std::string& userContext,
                                        const std::vector<std::string>& vocabularyHints) const {
    // The default prompt is kept exactly, even when empty, so the sections after it always
    // start after a blank line.
    std::string prompt = defaultPrompt;

    const std::string_view context = text::trimmed(userContext);
    if (!context.empty()) {
        prompt += "\n\nUser context:\n";
        prompt += context;
    }

    bool firstHint = true;
    for (const auto& hint : vocabularyHints) {
        const std::string_view term = text::trimmed(hint);
        if (term.empty()) {
            continue;
        }
        prompt += firstHint ? "\n\nPreferred vocabulary:\n- " : "\n- ";
        prompt += term;
        firstHint = false;
    }
    return prompt;
}

} // namespace vantry
