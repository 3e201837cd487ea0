#include "cli/Cli.h"

#include "dictation/RecognizerChoice.h"
#include "dictation/SpeechEngine.h"
#include "platform/WavFileSource.h"
#include "platform/voicepacks/VoicePackCatalogue.h"
#include "settings/ResourcePaths.h"
#include "settings/SpeechLocaleOption.h"

#include "pellucast/cleaning/TextPostProcessor.h"
#include "pellucast/rules/SpeechLanguageProfile.h"
#include "pellucast/store/CorpusStore.h"
#include "pellucast/support/EventLoop.h"

#include <QCoreApplication>

#include <chrono>
#include <ostream>

namespace pellucast::cli {

namespace {

constexpr double kTranscribeBacklogSeconds = 5;

// The rules in force for the profile, read through the corpus store as the
// application would (including its one-time move of a legacy folder).
struct ActiveCorpus {
    NegativeCorpus negative;
    PositiveCorpus positive;
};

std::optional<ActiveCorpus> loadActiveCorpus(SpeechLanguageProfile profile, Io& io) {
    auto loop = std::make_shared<EventLoop>();
    std::string error;
    auto store = CorpusStore::createForUserDataFolder(loop, nullptr, &error, profile);
    if (!store) {
        io.err << "pellucast transcribe: " << error << "\n";
        return std::nullopt;
    }
    if (store->activeProfile() != profile)
        store->switchProfile(profile);
    loop->processPending();
    if (auto warning = store->state().syncWarning)
        io.err << "pellucast transcribe: " << *warning << "\n";
    return ActiveCorpus{store->negativeCorpus(), store->positiveCorpus()};
}

// The pack that would serve a locale without a model, and the command that installs it.
void printVoicePackHint(const std::string& localeId, Io& io) {
    const auto catalogue = platform::voicepacks::VoicePackCatalogue::loadDefault(resourceDirectory().toStdString());
    const auto option = SpeechLocaleOption::parse(localeId);
    const auto* pack = option ? catalogue.packFor(option->id()) : nullptr;
    if (pack)
        io.err << "pellucast transcribe: the voice pack \"" << pack->name << "\" ("
               << platform::voicepacks::formatSize(pack->downloadSize())
               << ") serves it: pellucast models install " << option->id() << "\n";
}

} // namespace

int runTranscribe(std::span<const std::string> args, Io& io) {
    Arguments a(args, {"locale", "engine"}, {"clean"});
    a.expectPositionals(1, 1, "FILE.wav");
    const std::string path = a.positionals().front();
    const std::string localeId = a.value("locale").value_or("en-US");
    const std::string engineName = a.value("engine").value_or("auto");
    const std::optional<SpeechBackend> backend = parseSpeechBackend(engineName);
    if (!backend) {
        io.err << "pellucast transcribe: unknown engine '" << engineName
               << "' (choose auto, moonshine or pocketsphinx)\n";
        return kExitUsage;
    }
    const SpeechLanguageProfile profile = SpeechLanguageProfile::from(localeId);

    // A file that is not readable audio is reported before anything is loaded.
    auto probe =
        platform::WavFileSource(path, platform::WavFileSource::Pacing::asFastAsPossible).inputFormat();
    if (!probe) {
        io.err << "pellucast transcribe: " << probe.error().localizedDescription << "\n";
        return kExitFailure;
    }

    std::optional<ActiveCorpus> corpus;
    std::vector<std::string> terms;
    if (a.flag("clean")) {
        corpus = loadActiveCorpus(profile, io);
        if (!corpus)
            return kExitFailure;
        terms = corpus->positive.topContextualTerms(SpeechEngine::maxContextualTerms,
                                                    std::chrono::system_clock::now());
    }

    std::unique_ptr<QCoreApplication> app;
    if (!QCoreApplication::instance()) {
        static int argc = 1;
        static char name[] = "pellucast";
        static char* argv[] = {name, nullptr};
        app = std::make_unique<QCoreApplication>(argc, argv);
    }

    auto recognizer = makeRecognizer(
        *backend, [&io](const std::string& message) { io.err << "pellucast transcribe: " << message << "\n"; },
        false);
    SpeechEngine* enginePtr = nullptr;
    int status = kExitOk;
    auto finish = [&](std::optional<platform::Result<SpeechSessionResult>> outcome) {
        if (outcome && !outcome->ok()) {
            io.err << "pellucast transcribe: " << outcome->error().localizedDescription << "\n";
            status = kExitFailure;
        } else if (outcome) {
            std::string text = outcome->value().rawText;
            if (corpus)
                text = TextPostProcessor::processWithStats(text, true, corpus->negative, corpus->positive,
                                                           profile)
                           .text;
            io.out << text << "\n";
        }
        QCoreApplication::exit(0);
    };
    // The file source tells its own thread when the last buffer went out; the stop is
    // handed to the event loop, and queues behind the start on the engine.
    auto source = std::make_shared<platform::WavFileSource>(
        path, platform::WavFileSource::Pacing::asFastAsPossible, [&] {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [&] {
                    enginePtr->stopAndFinalize([&](platform::Result<SpeechSessionResult> r) { finish(r); });
                },
                Qt::QueuedConnection);
        });
    SpeechEngine engine(source, recognizer);
    // The file is read at the pace of recognition: memory stays the same for any length.
    engine.setBacklogLimit(kTranscribeBacklogSeconds);
    enginePtr = &engine;
    engine.start(localeId, terms, [&](std::optional<SpeechError> error) {
        if (error) {
            io.err << "pellucast transcribe: " << error->localizedDescription << "\n";
            if (error->code == SpeechEngine::localeNotSupported)
                printVoicePackHint(localeId, io);
            status = kExitFailure;
            finish(std::nullopt);
        }
    });
    QCoreApplication::exec();
    return status;
}

} // namespace pellucast::cli
