#pragma once

// The tools `pellucast mcp` offers an agent: read the log and the rules, preview and
// apply checked edits, undo. No tool takes a path: they work on the corpus folder of
// the profile the application uses.

#include "cli/mcp/McpProtocol.h"

#include <memory>
#include <string>
#include <vector>

namespace pellucast {
class CorpusStore;
class EventLoop;
} // namespace pellucast

namespace pellucast::mcp {

struct RuleToolsContext {
    std::shared_ptr<CorpusStore> store;
    std::shared_ptr<EventLoop> loop; ///< runs the store's publications between calls
    std::string profileOrigin;       ///< how the profile was found, in words
};

std::vector<Tool> ruleTools(RuleToolsContext context);
/// What the server tells the agent about using the tools together.
std::string serverInstructions();

/// The longest log line a tool returns, in bytes; longer ones are cut at a character.
inline constexpr std::size_t kMaxReturnedLineBytes = 2048;
inline constexpr int kMaxReturnedLines = 300;

/// `text` cut to at most `maxBytes` without splitting a UTF-8 sequence.
std::string truncateUtf8(const std::string& text, std::size_t maxBytes);

} // namespace pellucast::mcp
