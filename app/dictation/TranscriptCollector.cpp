#include "dictation/TranscriptCollector.h"

#include <QString>

namespace pellucast {

std::string trimmedText(const std::string& text) {
    return QString::fromStdString(text).trimmed().toStdString();
}

TranscriptCollector::TranscriptCollector(std::string joiner, std::function<bool()> gateOpen,
                                         std::function<void(const std::string&)> deliver)
    : m_joiner(std::move(joiner)), m_gateOpen(std::move(gateOpen)), m_deliver(std::move(deliver)) {}

namespace {
std::string join(const std::vector<std::string>& parts, const std::string& joiner) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0)
            out += joiner;
        out += parts[i];
    }
    return out;
}
} // namespace

void TranscriptCollector::onResult(const platform::RecognitionResult& result) {
    std::string t = trimmedText(result.text);
    if (result.isFinal) {
        if (!t.empty())
            m_finalized.push_back(std::move(t));
        m_volatile.clear();
    } else {
        m_volatile = std::move(t);
    }
    std::vector<std::string> shown = m_finalized;
    if (!m_volatile.empty())
        shown.push_back(m_volatile);
    std::string display = join(shown, m_joiner);
    if (!display.empty() && m_gateOpen())
        m_deliver(display);
}

std::string TranscriptCollector::finalText() const {
    if (m_finalized.empty() && !m_volatile.empty())
        return m_volatile;
    return join(m_finalized, m_joiner);
}

} // namespace pellucast
