#pragma once

// Where the first-run guide stands: the step (0 permissions, 1 try speaking, 2 done)
// and the text of its test box. Shared and kept when the guide closes, so a guide
// reopened without a reset continues where it stood.
//
// Thread contract: the main thread only.

#include "pellucast/rules/SpeechLanguageProfile.h"

#include <QObject>
#include <QString>

namespace pellucast {

class OnboardingFlowState : public QObject {
    Q_OBJECT

  public:
    static constexpr int kPermissionsStep = 0;
    static constexpr int kTryStep = 1;
    static constexpr int kDoneStep = 2;

    static OnboardingFlowState& shared();
    explicit OnboardingFlowState(QObject* parent = nullptr) : QObject(parent) {}

    int step() const { return m_step; }
    void setStep(int step);
    QString sampleText() const { return m_sampleText; }
    void setSampleText(const QString& text);

    /// Adds a dictated text to the test box: trimmed; nothing for blank text; joined to
    /// earlier text with a space, or with nothing for Chinese and Japanese.
    void appendTestText(const QString& text, SpeechLanguageProfile profile);

  signals:
    void stepChanged(int step);
    void sampleTextChanged(const QString& text);

  private:
    int m_step = kPermissionsStep;
    QString m_sampleText;
};

} // namespace pellucast
