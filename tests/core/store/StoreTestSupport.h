#pragma once

// Shared fixture of the corpus store tests: a temporary base folder, a manual clock
// starting at 2025-06-01 12:00:00 UTC, and an event loop on the test thread.

#include "pellucast/store/CorpusStore.h"
#include "pellucast/support/Clock.h"
#include "pellucast/support/DateFormats.h"
#include "pellucast/support/EventLoop.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace store_test {

namespace fs = std::filesystem;
using pellucast::Time;

/// "yyyy-MM-dd HH:mm:ss" in the tests' local zone (UTC).
inline Time at(const std::string& stamp) {
    auto t = pellucast::DateFormats::parseTimestamp(stamp);
    EXPECT_TRUE(t) << stamp;
    return t.value_or(Time{});
}

inline std::string readText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void writeText(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << text;
}

inline fs::path makeTempDirectory() {
    std::string templ = (fs::temp_directory_path() / "pellucast-store-XXXXXX").string();
    char* made = ::mkdtemp(templ.data());
    EXPECT_NE(made, nullptr);
    return fs::path(templ);
}

class StoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(pellucast::DateFormats::setLocalTimeZone("UTC"));
        base = makeTempDirectory();
        clock = std::make_shared<pellucast::ManualClock>(at("2025-06-01 12:00:00"));
        loop = std::make_shared<pellucast::EventLoop>(clock);
    }

    void TearDown() override {
        store.reset();
        others.clear();
        loop->processPending();
        std::error_code ec;
        fs::remove_all(base, ec);
    }

    std::shared_ptr<pellucast::CorpusStore>
    makeStore(pellucast::SpeechLanguageProfile profile = pellucast::SpeechLanguageProfile::en,
              bool watcher = false) {
        pellucast::CorpusStore::Options o;
        o.baseDirectory = base;
        o.profile = profile;
        o.enableFileWatcher = watcher;
        o.mainThread = loop;
        o.clock = clock;
        store = pellucast::CorpusStore::create(o);
        loop->processPending();
        return store;
    }

    /// Another store on the same folder, as a second process would have.
    std::shared_ptr<pellucast::CorpusStore>
    makeSecondStore(pellucast::SpeechLanguageProfile profile = pellucast::SpeechLanguageProfile::en) {
        pellucast::CorpusStore::Options o;
        o.baseDirectory = base;
        o.profile = profile;
        o.mainThread = loop;
        o.clock = clock;
        others.push_back(pellucast::CorpusStore::create(o));
        loop->processPending();
        return others.back();
    }

    fs::path dir(const std::string& raw = "en") const { return base / "corpus" / raw; }
    void pump() { loop->processPending(); }
    void advance(std::chrono::nanoseconds by) {
        clock->advance(by);
        loop->processPending();
    }

    fs::path base;
    std::shared_ptr<pellucast::ManualClock> clock;
    std::shared_ptr<pellucast::EventLoop> loop;
    std::shared_ptr<pellucast::CorpusStore> store;
    std::vector<std::shared_ptr<pellucast::CorpusStore>> others;
};

} // namespace store_test
