#include "windows/OnboardingFlowState.h"

namespace pellucast {

OnboardingFlowState& OnboardingFlowState::shared() {
    static auto* state = new OnboardingFlowState; // lives for the whole process
    return *state;
}

void OnboardingFlowState::setStep(int step) {
    if (step == m_step)
        return;
    m_step = step;
    emit stepChanged(step);
}

void OnboardingFlowState::setSampleText(const QString& text) {
    if (text == m_sampleText)
        return;
    m_sampleText = text;
    emit sampleTextChanged(text);
}

void OnboardingFlowState::appendTestText(const QString& text, SpeechLanguageProfile profile) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return;
    if (m_sampleText.trimmed().isEmpty()) {
        setSampleText(trimmed);
        return;
    }
    const bool noSpaces = profile == SpeechLanguageProfile::zhCN || profile == SpeechLanguageProfile::zhTW ||
                          profile == SpeechLanguageProfile::zhHK || profile == SpeechLanguageProfile::ja;
    setSampleText(m_sampleText + (noSpaces ? QString() : QStringLiteral(" ")) + trimmed);
}

} // namespace pellucast
