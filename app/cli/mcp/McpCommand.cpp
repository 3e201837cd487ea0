// `pellucast mcp`: the rule tools for an AI agent, served over standard input and
// output, one JSON-RPC message per line, until standard input closes.

#include "cli/Cli.h"
#include "cli/mcp/McpProtocol.h"
#include "cli/mcp/ProfileDiscovery.h"
#include "cli/mcp/RuleTools.h"

#include "pellucast/store/CorpusStore.h"
#include "pellucast/support/EventLoop.h"
#include "settings/SettingsStore.h"
#include "settings/UserDefaults.h"

#include <cerrno>
#include <csignal>
#include <ostream>
#include <unistd.h>

namespace pellucast::cli {

namespace {

// Reads standard input a line at a time with a bounded buffer: a line longer than a
// message may be is skipped to its end and answered once.
class LineReader {
  public:
    enum class Kind { line, oversized, end };

    Kind next(std::string& line) {
        for (;;) {
            if (auto newline = m_buffer.find('\n', m_scanned); newline != std::string::npos) {
                const bool skipped = std::exchange(m_discarding, false);
                line.assign(m_buffer, 0, newline);
                m_buffer.erase(0, newline + 1);
                m_scanned = 0;
                if (skipped || line.size() > mcp::kMaxMessageBytes)
                    return Kind::oversized;
                return Kind::line;
            }
            m_scanned = m_buffer.size();
            if (m_buffer.size() > mcp::kMaxMessageBytes) {
                m_discarding = true;
                m_buffer.clear();
                m_scanned = 0;
            }
            char chunk[65536];
            const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                // A last message without its newline still counts.
                if (!m_buffer.empty() && !m_discarding) {
                    line = std::move(m_buffer);
                    m_buffer.clear();
                    return Kind::line;
                }
                return m_discarding && std::exchange(m_discarding, false) ? Kind::oversized : Kind::end;
            }
            m_buffer.append(chunk, static_cast<std::size_t>(n));
        }
    }

  private:
    std::string m_buffer;
    std::size_t m_scanned = 0;
    bool m_discarding = false;
};

std::string profileOrigin(const std::string& environmentOrigin, const CorpusStore& store) {
    const auto setting = UserDefaults::standard().string(SettingsStore::kLocaleKey);
    std::string how;
    if (setting && *setting != SettingsStore::kAutoLocale)
        how = "the speech language \"" + setting->toStdString() + "\" set in " +
              UserDefaults::defaultPath().toStdString();
    else
        how = "the preferred language (the speech language is automatic in " +
              UserDefaults::defaultPath().toStdString() + ")";
    return std::string(store.activeProfile().rawValue()) + " from " + how + ", read with " +
           environmentOrigin;
}

} // namespace

int runMcp(std::span<const std::string> args, Io& io) {
    Arguments a(args, {}, {});
    a.expectPositionals(0, 0, "");
    // A client that goes away must end the server through a failed write, not a signal.
    std::signal(SIGPIPE, SIG_IGN);
    const std::string environmentOrigin = mcp::adoptApplicationEnvironment();
    auto session = openStore(io);
    if (!session)
        return kExitFailure;
    reportStorageProblem(*session, "mcp", io);
    io.err << "pellucast mcp: serving the rules of " << session->store->corpusDirectory().string() << "\n";

    mcp::McpProtocol protocol(
        {"pellucast", PELLUCAST_VERSION_STRING, mcp::serverInstructions()},
        mcp::ruleTools({session->store, session->loop, profileOrigin(environmentOrigin, *session->store)}));
    LineReader reader;
    std::string line;
    for (;;) {
        const auto kind = reader.next(line);
        if (kind == LineReader::Kind::end)
            break;
        std::optional<std::string> reply =
            kind == LineReader::Kind::oversized
                ? std::optional<std::string>(mcp::McpProtocol::oversizedReply())
                : protocol.handleLine(line);
        session->loop->processPending();
        if (!reply)
            continue;
        io.out << *reply << '\n';
        io.out.flush();
        if (!io.out)
            break;
    }
    session->store->flushPendingMetrics();
    return kExitOk;
}

} // namespace pellucast::cli
