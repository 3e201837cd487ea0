// The protocol of `pellucast mcp`, message by message: both eras, the errors a client
// must be able to tell apart, and lines that are not messages at all.

#include "cli/mcp/McpProtocol.h"
#include "cli/mcp/ProfileDiscovery.h"
#include "cli/mcp/RuleTools.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace pellucast::mcp;
using nlohmann::json;

namespace {

McpProtocol makeProtocol() {
    std::vector<Tool> tools;
    tools.push_back({{{"name", "echo"}, {"inputSchema", {{"type", "object"}}}}, [](const json& args) {
                         return ToolOutcome::success({{"got", args}});
                     }});
    tools.push_back({{{"name", "refuse"}, {"inputSchema", {{"type", "object"}}}}, [](const json&) {
                         return ToolOutcome::failure("conflict: stale", {{"conflict", true}});
                     }});
    tools.push_back({{{"name", "boom"}, {"inputSchema", {{"type", "object"}}}},
                     [](const json&) -> ToolOutcome { throw std::runtime_error("disk on fire"); }});
    return McpProtocol({"pellucast", "9.9", "use the tools"}, std::move(tools));
}

json modernMeta(const std::string& version = "2026-07-28") {
    return {{"io.modelcontextprotocol/protocolVersion", version},
            {"io.modelcontextprotocol/clientCapabilities", json::object()},
            {"io.modelcontextprotocol/clientInfo", {{"name", "test"}, {"version", "1"}}}};
}

json request(const std::string& method, json params = json::object(), json id = 1) {
    return {{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", std::move(params)}};
}

json send(McpProtocol& p, const json& message) {
    auto reply = p.handleLine(message.dump());
    EXPECT_TRUE(reply) << message.dump();
    return reply ? json::parse(*reply) : json();
}

} // namespace

TEST(McpProtocol, TheHandshakeAgreesOnAVersionItSpeaks) {
    struct Case {
        json asked;
        const char* agreed;
    };
    const Case cases[] = {
        {"2025-11-25", "2025-11-25"}, {"2025-06-18", "2025-06-18"},
        {"2024-11-05", "2025-11-25"}, {"2026-07-28", "2025-11-25"}, // the current revision has no handshake
        {nullptr, "2025-11-25"},
    };
    for (const auto& c : cases) {
        McpProtocol p = makeProtocol();
        json params = {{"capabilities", json::object()}, {"clientInfo", {{"name", "c"}, {"version", "1"}}}};
        if (!c.asked.is_null())
            params["protocolVersion"] = c.asked;
        const json reply = send(p, request("initialize", params));
        EXPECT_EQ(reply["result"]["protocolVersion"], c.agreed) << c.asked;
        EXPECT_EQ(reply["result"]["serverInfo"]["name"], "pellucast");
        EXPECT_TRUE(reply["result"]["capabilities"].contains("tools"));
        EXPECT_EQ(reply["result"]["instructions"], "use the tools");
        EXPECT_EQ(p.legacyVersion(), c.agreed);
    }
    McpProtocol p = makeProtocol();
    EXPECT_FALSE(p.handleLine(R"({"jsonrpc":"2.0","method":"notifications/initialized"})"));
    EXPECT_EQ(send(p, request("ping"))["result"], json::object());
    const json list = send(p, request("tools/list"))["result"];
    EXPECT_EQ(list["tools"].size(), 3u);
    // Legacy results stay in their revision's shape.
    EXPECT_FALSE(list.contains("resultType"));
    EXPECT_FALSE(list.contains("ttlMs"));
}

TEST(McpProtocol, RequestsOfTheCurrentRevisionCarryTheirVersionAndGetCompleteResults) {
    McpProtocol p = makeProtocol();
    const json discover = send(p, request("server/discover", {{"_meta", modernMeta()}}))["result"];
    EXPECT_EQ(discover["resultType"], "complete");
    EXPECT_EQ(discover["supportedVersions"][0], "2026-07-28");
    EXPECT_TRUE(discover["capabilities"].contains("tools"));
    EXPECT_EQ(discover["_meta"]["io.modelcontextprotocol/serverInfo"]["version"], "9.9");
    EXPECT_GE(discover["ttlMs"].get<long long>(), 0);
    EXPECT_EQ(discover["cacheScope"], "public");

    const json list = send(p, request("tools/list", {{"_meta", modernMeta()}}))["result"];
    EXPECT_EQ(list["resultType"], "complete");
    EXPECT_TRUE(list.contains("ttlMs") && list.contains("cacheScope"));

    const json call = send(
        p, request("tools/call", {{"_meta", modernMeta()}, {"name", "echo"}, {"arguments", {{"a", 1}}}}));
    EXPECT_EQ(call["result"]["resultType"], "complete");
    EXPECT_FALSE(call["result"].contains("ttlMs")); // a tool result is not cacheable
    EXPECT_EQ(call["result"]["structuredContent"], json({{"got", {{"a", 1}}}}));
    EXPECT_EQ(json::parse(call["result"]["content"][0]["text"].get<std::string>()),
              call["result"]["structuredContent"]);
    EXPECT_EQ(call["result"]["isError"], false);
    EXPECT_FALSE(p.legacyVersion()); // no handshake happened
}

TEST(McpProtocol, ErrorsNameWhatIsWrong) {
    struct Case {
        const char* name;
        std::string line;
        int code;
        json id;
    };
    auto line = [](const json& j) { return j.dump(); };
    json noCapabilities = modernMeta();
    noCapabilities.erase("io.modelcontextprotocol/clientCapabilities");
    const Case cases[] = {
        {"not JSON", "{\"jsonrpc\":", kParseError, nullptr},
        {"a batch", "[]", kInvalidRequest, nullptr},
        {"not an object", "42", kInvalidRequest, nullptr},
        {"no jsonrpc", R"({"id":1,"method":"ping"})", kInvalidRequest, 1},
        {"null id", R"({"jsonrpc":"2.0","id":null,"method":"ping"})", kInvalidRequest, nullptr},
        {"no method", R"({"jsonrpc":"2.0","id":"x"})", kInvalidRequest, "x"},
        {"params not an object", R"({"jsonrpc":"2.0","id":2,"method":"tools/list","params":[]})",
         kInvalidParams, 2},
        {"unknown method", line(request("resources/list")), kMethodNotFound, 1},
        {"ping is gone in the current revision", line(request("ping", {{"_meta", modernMeta()}})),
         kMethodNotFound, 1},
        {"discover without a version", line(request("server/discover")), kInvalidParams, 1},
        {"version without capabilities", line(request("tools/list", {{"_meta", noCapabilities}})),
         kInvalidParams, 1},
        {"unknown tool", line(request("tools/call", {{"name", "nope"}})), kInvalidParams, 1},
        {"arguments not an object", line(request("tools/call", {{"name", "echo"}, {"arguments", 3}})),
         kInvalidParams, 1},
        {"a tool that throws", line(request("tools/call", {{"name", "boom"}})), kInternalError, 1},
        {"too deep", std::string(300, '[') + std::string(300, ']'), kInvalidRequest, nullptr},
        {"too long", std::string(kMaxMessageBytes + 1, ' '), kInvalidRequest, nullptr},
    };
    McpProtocol p = makeProtocol();
    for (const auto& c : cases) {
        auto reply = p.handleLine(c.line);
        ASSERT_TRUE(reply) << c.name;
        EXPECT_EQ(reply->find('\n'), std::string::npos) << c.name;
        const json r = json::parse(*reply);
        EXPECT_EQ(r["error"]["code"], c.code) << c.name << ": " << *reply;
        EXPECT_EQ(r["id"], c.id) << c.name;
    }
    // Each was answered and the server goes on.
    EXPECT_EQ(send(p, request("tools/list"))["result"]["tools"].size(), 3u);
}

TEST(McpProtocol, AnUnsupportedVersionListsTheSupportedOnes) {
    McpProtocol p = makeProtocol();
    const json reply = send(p, request("tools/list", {{"_meta", modernMeta("1900-01-01")}}, "v"));
    EXPECT_EQ(reply["id"], "v");
    EXPECT_EQ(reply["error"]["code"], kUnsupportedProtocolVersion);
    EXPECT_EQ(reply["error"]["data"]["requested"], "1900-01-01");
    EXPECT_EQ(reply["error"]["data"]["supported"][0], "2026-07-28");
}

TEST(McpProtocol, NotificationsAndResponsesGetNoReply) {
    McpProtocol p = makeProtocol();
    for (const char* line :
         {R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":1}})",
          R"({"jsonrpc":"2.0","method":"tools/call","params":{"name":"boom"}})",
          R"({"jsonrpc":"2.0","id":5,"result":{}})", "", "\r"})
        EXPECT_FALSE(p.handleLine(line)) << line;
}

TEST(McpProtocol, AToolErrorIsAResultTheAgentCanRead) {
    McpProtocol p = makeProtocol();
    const json result = send(p, request("tools/call", {{"name", "refuse"}}))["result"];
    EXPECT_EQ(result["isError"], true);
    EXPECT_FALSE(result.contains("structuredContent"));
    const std::string text = result["content"][0]["text"];
    EXPECT_NE(text.find("conflict: stale"), std::string::npos);
    EXPECT_NE(text.find(R"("conflict":true)"), std::string::npos);
}

TEST(McpProfileDiscovery, EnvironmentAndLocaleFilesAreRead) {
    const char raw[] = "LANG=fr_FR.UTF-8\0XDG_DATA_HOME=/d\0EMPTY=\0junk";
    const std::string block(raw, sizeof raw - 1);
    const auto env = parseEnvironBlock(block);
    EXPECT_EQ(env.at("LANG"), "fr_FR.UTF-8");
    EXPECT_EQ(env.at("XDG_DATA_HOME"), "/d");
    EXPECT_EQ(env.at("EMPTY"), "");
    EXPECT_FALSE(env.count("junk"));

    const auto conf =
        parseLocaleConf("# system locale\n  export LANG=\"de_DE.UTF-8\"\nLC_MESSAGES='it_IT.UTF-8'\r\n"
                        "KEYMAP=de\nLANGUAGE=de:en  \n");
    EXPECT_EQ(conf.at("LANG"), "de_DE.UTF-8");
    EXPECT_EQ(conf.at("LC_MESSAGES"), "it_IT.UTF-8");
    EXPECT_EQ(conf.at("LANGUAGE"), "de:en");
    EXPECT_FALSE(conf.count("KEYMAP"));
}

TEST(McpRuleTools, LongLinesAreCutBetweenCharacters) {
    const std::string text = "ab\xC3\xA9"
                             "cd"; // "abécd"
    EXPECT_EQ(truncateUtf8(text, 3), "ab");
    EXPECT_EQ(truncateUtf8(text, 4), "ab\xC3\xA9");
    EXPECT_EQ(truncateUtf8(text, 100), text);
}
