#include "cli/Cli.h"

#include "pellucast/store/CorpusStore.h"
#include "pellucast/support/EventLoop.h"
#include "settings/ActiveProfile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <ostream>
#include <sstream>

namespace pellucast::cli {

Arguments::Arguments(std::span<const std::string> args, std::vector<std::string_view> valued,
                     std::vector<std::string_view> flags) {
    bool onlyPositionals = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (onlyPositionals || a == "-" || !a.starts_with("--")) {
            m_positionals.push_back(a);
            continue;
        }
        if (a == "--") {
            onlyPositionals = true;
            continue;
        }
        std::string name = a.substr(2);
        std::optional<std::string> inlineValue;
        if (auto eq = name.find('='); eq != std::string::npos) {
            inlineValue = name.substr(eq + 1);
            name.resize(eq);
        }
        if (std::find(valued.begin(), valued.end(), name) != valued.end()) {
            if (!inlineValue) {
                if (i + 1 >= args.size())
                    throw UsageError("option --" + name + " needs a value");
                inlineValue = args[++i];
            }
            m_values.emplace_back(name, *inlineValue);
        } else if (std::find(flags.begin(), flags.end(), name) != flags.end() && !inlineValue) {
            m_flags.push_back(name);
        } else {
            throw UsageError("unknown option " + a);
        }
    }
}

std::optional<std::string> Arguments::value(std::string_view name) const {
    std::optional<std::string> last;
    for (const auto& [n, v] : m_values)
        if (n == name)
            last = v;
    return last;
}

bool Arguments::flag(std::string_view name) const {
    return std::find(m_flags.begin(), m_flags.end(), name) != m_flags.end();
}

void Arguments::expectPositionals(std::size_t min, std::size_t max, std::string_view what) const {
    if (m_positionals.size() < min)
        throw UsageError("missing " + std::string(what));
    if (m_positionals.size() > max)
        throw UsageError("unexpected argument '" + m_positionals[max] + "'");
}

std::optional<std::string> readFile(const std::string& path, std::string& error) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = "cannot read '" + path + "': " + std::strerror(errno);
        return std::nullopt;
    }
    std::ostringstream contents;
    contents << file.rdbuf();
    if (file.bad()) {
        error = "cannot read '" + path + "': read error";
        return std::nullopt;
    }
    return std::move(contents).str();
}

std::optional<StoreSession> openStore(Io& io) {
    auto loop = std::make_shared<EventLoop>();
    CorpusStore::setSharedEnvironment(loop, nullptr, resolveActiveProfile());
    std::string error;
    auto store = CorpusStore::shared(&error);
    if (!store) {
        io.err << "pellucast: " << (error.empty() ? "cannot open the corpus folder" : error) << "\n";
        return std::nullopt;
    }
    loop->processPending();
    return StoreSession{loop, store};
}

bool reportStorageProblem(const StoreSession& session, std::string_view command, Io& io) {
    const auto problem = session.store->state().storageProblem;
    if (problem)
        io.err << "pellucast " << command << ": " << *problem << "\n";
    return problem.has_value();
}

std::string readAll(std::istream& in) {
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace pellucast::cli
