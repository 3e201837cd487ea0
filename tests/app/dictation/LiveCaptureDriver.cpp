// Test driver for the real capture path: the speech engine with PulseAudio capture
// and PocketSphinx. Prints "listening" once capturing, stops at the first line (or
// end) of standard input and prints the result as three lines: the transcript,
// "energy=0|1", "partials=N".

#include "dictation/SpeechEngine.h"

#include <QCoreApplication>

#include <iostream>
#include <string>
#include <thread>

using namespace pellucast;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const std::string locale = argc > 1 ? argv[1] : "en-US";
    auto engine = SpeechEngine::createDefault();
    int partials = 0;
    int status = 0;
    engine->onPartialText = [&](const std::string&) { ++partials; };
    engine->start(locale, {}, [&](std::optional<SpeechError> error) {
        if (error) {
            std::cerr << "start failed: " << error->domain << " " << error->code << ": "
                      << error->localizedDescription << std::endl;
            status = 1;
            QCoreApplication::exit();
            return;
        }
        std::cout << "listening" << std::endl;
    });
    std::thread([&] {
        std::string line;
        std::getline(std::cin, line);
        QMetaObject::invokeMethod(&app, [&] {
            engine->stopAndFinalize([&](platform::Result<SpeechSessionResult> r) {
                if (!r) {
                    std::cerr << "stop failed: " << r.error().localizedDescription << std::endl;
                    status = 1;
                } else {
                    std::cout << r.value().rawText << "\nenergy=" << r.value().hadSpeechEnergy
                              << "\npartials=" << partials << "\nfinalizeMs=" << r.value().finalizeMs
                              << std::endl;
                }
                QCoreApplication::exit();
            });
        });
    }).detach();
    app.exec();
    engine.reset();
    std::cout.flush();
    std::_Exit(status); // the stdin reader may still be blocked
}
