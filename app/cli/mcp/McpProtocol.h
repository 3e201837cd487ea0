#pragma once

// The Model Context Protocol as `pellucast mcp` speaks it: JSON-RPC 2.0 messages in,
// replies out, nothing else. Pure — no I/O — so that every protocol rule is tested
// by tables of messages.
//
// Two eras at once. A request whose `_meta` names its protocol version is served
// statelessly at that version (the current revision, no handshake). A request without
// one follows the older handshake: `initialize` agrees on a version, after which
// requests carry none. Both may meet on one connection.
//
// Threads: one caller at a time.

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pellucast::mcp {

inline constexpr std::string_view kModernVersion = "2026-07-28";
/// Handshake versions answered as asked; any other request gets the first.
inline constexpr std::string_view kLegacyVersions[] = {"2025-11-25", "2025-06-18"};
/// The longest message read; a longer line is answered with an error and skipped.
inline constexpr std::size_t kMaxMessageBytes = 1024 * 1024;

inline constexpr int kParseError = -32700;
inline constexpr int kInvalidRequest = -32600;
inline constexpr int kMethodNotFound = -32601;
inline constexpr int kInvalidParams = -32602;
inline constexpr int kInternalError = -32603;
inline constexpr int kUnsupportedProtocolVersion = -32022;

/// What a tool gives back: the structured result, or an error the agent reads (a tool
/// error, not a protocol one: the agent can act on it).
struct ToolOutcome {
    nlohmann::json structured; ///< matches the tool's output schema; unused on error
    std::optional<std::string> error;
    nlohmann::json errorDetails; ///< appended to the error text when not null

    static ToolOutcome success(nlohmann::json value) { return {std::move(value), std::nullopt, nullptr}; }
    static ToolOutcome failure(std::string message, nlohmann::json details = nullptr) {
        return {nullptr, std::move(message), std::move(details)};
    }
};

struct Tool {
    nlohmann::json definition; ///< name, description, inputSchema, outputSchema, annotations
    std::function<ToolOutcome(const nlohmann::json& arguments)> run;
};

struct ServerIdentity {
    std::string name = "pellucast";
    std::string version;
    std::string instructions;
};

class McpProtocol {
  public:
    McpProtocol(ServerIdentity identity, std::vector<Tool> tools);

    /// One line as read from the client (without its newline): the reply line, or none
    /// when the message needs no reply (a notification, a client's response).
    std::optional<std::string> handleLine(std::string_view line);
    /// The reply to a line that was longer than kMaxMessageBytes.
    static std::string oversizedReply();
    /// One parsed message: the reply, or none.
    std::optional<nlohmann::json> handle(const nlohmann::json& message);

    /// The version the handshake agreed on; none before `initialize`.
    const std::optional<std::string>& legacyVersion() const { return m_legacyVersion; }

  private:
    nlohmann::json dispatch(const std::string& method, const nlohmann::json& params, bool modern,
                            const nlohmann::json& id);
    nlohmann::json callTool(const nlohmann::json& params, bool modern, const nlohmann::json& id);

    ServerIdentity m_identity;
    std::vector<Tool> m_tools;
    std::optional<std::string> m_legacyVersion;
};

/// Serialises a reply as one line: compact, no newline inside.
std::string toLine(const nlohmann::json& message);

} // namespace pellucast::mcp
