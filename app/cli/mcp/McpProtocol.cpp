#include "cli/mcp/McpProtocol.h"

#include "pellucast/support/JsonLimits.h"

#include <algorithm>

namespace pellucast::mcp {

namespace {

using nlohmann::json;

constexpr const char* kProtocolVersionKey = "io.modelcontextprotocol/protocolVersion";
constexpr const char* kClientCapabilitiesKey = "io.modelcontextprotocol/clientCapabilities";
constexpr const char* kServerInfoKey = "io.modelcontextprotocol/serverInfo";
// The tools never change while the server runs; clients may keep the list an hour.
constexpr long long kListTtlMs = 3600000;

json errorReply(const json& id, int code, const std::string& message, json data = nullptr) {
    json error = {{"code", code}, {"message", message}};
    if (!data.is_null())
        error["data"] = std::move(data);
    return {{"jsonrpc", "2.0"}, {"id", id}, {"error", std::move(error)}};
}

json resultReply(const json& id, json result) {
    return {{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}};
}

json supportedVersions() {
    json versions = json::array({std::string(kModernVersion)});
    for (auto v : kLegacyVersions)
        versions.push_back(std::string(v));
    return versions;
}

// An id MCP accepts: a string or an integer, never null.
bool validId(const json& id) {
    return id.is_string() || id.is_number_integer();
}

// Carries a reply through dispatch: either a result or a protocol error.
struct Reply {
    json result;
    std::optional<json> error; ///< a complete error reply
};

} // namespace

std::string toLine(const json& message) {
    // Compact output escapes control characters, so a line never holds a newline.
    return message.dump(-1, ' ', false, json::error_handler_t::replace);
}

McpProtocol::McpProtocol(ServerIdentity identity, std::vector<Tool> tools)
    : m_identity(std::move(identity)), m_tools(std::move(tools)) {}

std::string McpProtocol::oversizedReply() {
    return toLine(
        errorReply(nullptr, kInvalidRequest,
                   "message larger than " + std::to_string(kMaxMessageBytes) + " bytes; it was skipped"));
}

std::optional<std::string> McpProtocol::handleLine(std::string_view line) {
    if (line.size() > kMaxMessageBytes)
        return oversizedReply();
    // A blank line (a lone "\r" from a client that ends lines with CRLF, say) is no message.
    if (std::all_of(line.begin(), line.end(), [](char c) { return c == ' ' || c == '\t' || c == '\r'; }))
        return std::nullopt;
    // Walking a value recurses once per level; a hostile nesting must not reach that.
    if (jsonNestsDeeperThan(line))
        return toLine(errorReply(nullptr, kInvalidRequest, "message nested too deeply"));
    json message = json::parse(line, nullptr, false);
    if (message.is_discarded())
        return toLine(errorReply(nullptr, kParseError, "not valid JSON"));
    auto reply = handle(message);
    if (!reply)
        return std::nullopt;
    return toLine(*reply);
}

std::optional<json> McpProtocol::handle(const json& message) {
    if (message.is_array())
        return errorReply(nullptr, kInvalidRequest, "batches of messages are not supported");
    if (!message.is_object())
        return errorReply(nullptr, kInvalidRequest, "a message must be a JSON object");
    const auto idIt = message.find("id");
    const bool hasId = idIt != message.end();
    const json id = hasId && validId(*idIt) ? *idIt : json(nullptr);
    const auto version = message.find("jsonrpc");
    const auto method = message.find("method");
    if (version == message.end() || *version != "2.0")
        return errorReply(id, kInvalidRequest, "\"jsonrpc\" must be \"2.0\"");
    if (method == message.end()) {
        // A client's response to a request we never send, or a malformed request.
        if (hasId && (message.contains("result") || message.contains("error")))
            return std::nullopt;
        return errorReply(id, kInvalidRequest, "a request needs a \"method\"");
    }
    if (!method->is_string())
        return errorReply(id, kInvalidRequest, "\"method\" must be a string");
    const auto params = message.find("params");
    if (params != message.end() && !params->is_object())
        return hasId ? std::optional<json>(errorReply(id, kInvalidParams, "\"params\" must be an object"))
                     : std::nullopt;
    if (!hasId)
        return std::nullopt; // notifications: initialized, cancelled, ... need no reply
    if (!validId(*idIt))
        return errorReply(nullptr, kInvalidRequest, "\"id\" must be a string or an integer");

    const json noParams = json::object();
    const json& p = params != message.end() ? *params : noParams;
    // The era of a request: modern when its _meta names a protocol version.
    bool modern = false;
    if (auto meta = p.find("_meta"); meta != p.end()) {
        if (!meta->is_object())
            return errorReply(id, kInvalidParams, "\"_meta\" must be an object");
        if (auto requested = meta->find(kProtocolVersionKey); requested != meta->end()) {
            if (!requested->is_string())
                return errorReply(id, kInvalidParams, std::string(kProtocolVersionKey) + " must be a string");
            if (requested->get<std::string>() != kModernVersion)
                return errorReply(id, kUnsupportedProtocolVersion, "Unsupported protocol version",
                                  {{"supported", supportedVersions()}, {"requested", *requested}});
            auto capabilities = meta->find(kClientCapabilitiesKey);
            if (capabilities == meta->end() || !capabilities->is_object())
                return errorReply(id, kInvalidParams,
                                  std::string("_meta needs ") + kClientCapabilitiesKey + " (an object)");
            modern = true;
        }
    }
    return dispatch(method->get<std::string>(), p, modern, id);
}

json McpProtocol::dispatch(const std::string& method, const json& params, bool modern, const json& id) {
    auto complete = [&](json result, bool cacheable) {
        if (modern) {
            result["resultType"] = "complete";
            result["_meta"][kServerInfoKey] = {{"name", m_identity.name}, {"version", m_identity.version}};
            if (cacheable) {
                result["ttlMs"] = kListTtlMs;
                result["cacheScope"] = "public";
            }
        }
        return resultReply(id, std::move(result));
    };
    const json capabilities = {{"tools", {{"listChanged", false}}}};

    if (method == "initialize" && !modern) {
        std::string agreed(kLegacyVersions[0]);
        if (auto asked = params.find("protocolVersion"); asked != params.end() && asked->is_string())
            for (auto v : kLegacyVersions)
                if (asked->get<std::string>() == v)
                    agreed = std::string(v);
        m_legacyVersion = agreed;
        json result = {{"protocolVersion", agreed},
                       {"capabilities", capabilities},
                       {"serverInfo", {{"name", m_identity.name}, {"version", m_identity.version}}}};
        if (!m_identity.instructions.empty())
            result["instructions"] = m_identity.instructions;
        return resultReply(id, std::move(result));
    }
    if (method == "server/discover") {
        if (!modern)
            return errorReply(id, kInvalidParams,
                              std::string("server/discover needs _meta with ") + kProtocolVersionKey);
        json result = {{"supportedVersions", supportedVersions()}, {"capabilities", capabilities}};
        if (!m_identity.instructions.empty())
            result["instructions"] = m_identity.instructions;
        return complete(std::move(result), true);
    }
    if (method == "ping" && !modern)
        return resultReply(id, json::object());
    if (method == "tools/list") {
        json tools = json::array();
        for (const auto& t : m_tools)
            tools.push_back(t.definition);
        return complete({{"tools", std::move(tools)}}, true);
    }
    if (method == "tools/call")
        return callTool(params, modern, id);
    return errorReply(id, kMethodNotFound, "method not found: " + method);
}

json McpProtocol::callTool(const json& params, bool modern, const json& id) {
    const auto name = params.find("name");
    if (name == params.end() || !name->is_string())
        return errorReply(id, kInvalidParams, "tools/call needs the tool's \"name\"");
    auto tool = std::find_if(m_tools.begin(), m_tools.end(),
                             [&](const Tool& t) { return t.definition["name"] == *name; });
    if (tool == m_tools.end())
        return errorReply(id, kInvalidParams, std::string("unknown tool: ").append(name->get<std::string>()));
    json arguments = json::object();
    if (auto given = params.find("arguments"); given != params.end() && !given->is_null()) {
        if (!given->is_object())
            return errorReply(id, kInvalidParams, "\"arguments\" must be an object");
        arguments = *given;
    }
    ToolOutcome outcome;
    try {
        outcome = tool->run(arguments);
    } catch (const std::exception& e) {
        // A tool that breaks answers this call only; the server goes on.
        return errorReply(id, kInternalError, std::string("the tool failed: ") + e.what());
    }
    json result;
    if (outcome.error) {
        std::string text = *outcome.error;
        if (!outcome.errorDetails.is_null())
            text.append("\n").append(toLine(outcome.errorDetails));
        result = {{"content", json::array({{{"type", "text"}, {"text", text}}})}, {"isError", true}};
    } else {
        result = {{"content", json::array({{{"type", "text"}, {"text", toLine(outcome.structured)}}})},
                  {"structuredContent", outcome.structured},
                  {"isError", false}};
    }
    if (modern) {
        result["resultType"] = "complete";
        result["_meta"]["io.modelcontextprotocol/serverInfo"] = {{"name", m_identity.name},
                                                                 {"version", m_identity.version}};
    }
    return resultReply(id, std::move(result));
}

} // namespace pellucast::mcp
