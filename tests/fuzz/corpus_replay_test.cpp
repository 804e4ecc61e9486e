// Every input kept under fuzz/corpus (seeds and the reproducers of anything
// the fuzzers once found) runs through its fuzz body on every test run.
#include "fuzz_bodies.hpp"

#include "support/test_environment.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

namespace veilcast {
namespace {

namespace fs = std::filesystem;

void replay(const char* target, const std::function<void(const std::uint8_t*, std::size_t)>& body) {
    const fs::path dir = fs::path(VEILCAST_FUZZ_CORPUS_DIR) / target;
    int inputs = 0;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string bytes = test::read_bytes(entry.path());
        SCOPED_TRACE(entry.path().filename().string());
        body(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
        ++inputs;
    }
    EXPECT_GT(inputs, 0) << dir;
}

TEST(FuzzCorpus, ImageRead) {
    test::StdoutCapture quiet;
    replay("image_read", fuzz::image_read);
}

TEST(FuzzCorpus, RegionRule) {
    replay("region_rule", fuzz::region_rule);
}

TEST(FuzzCorpus, Effects) {
    replay("effects", fuzz::effects);
}

} // namespace
} // namespace veilcast
