#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <iosfwd>
#include <optional>
#include <sstream>
#include <string>

namespace veilcast::test {

// The shared test material (a real YuNet model, real portraits).
std::filesystem::path shared_dir();
std::filesystem::path shared_model_path();
std::filesystem::path portrait_path(int number); // 1 to 6

// A fresh folder under the system's temporary folder, removed with the object.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// Makes `dir` the working directory for the object's lifetime.
class WorkingDirectory {
public:
    explicit WorkingDirectory(const std::filesystem::path& dir);
    ~WorkingDirectory();
    WorkingDirectory(const WorkingDirectory&) = delete;
    WorkingDirectory& operator=(const WorkingDirectory&) = delete;

private:
    std::filesystem::path previous_;
};

// Collects what is written to std::cout for the object's lifetime.
class StdoutCapture {
public:
    StdoutCapture();
    ~StdoutCapture();
    StdoutCapture(const StdoutCapture&) = delete;
    StdoutCapture& operator=(const StdoutCapture&) = delete;
    std::string text() const { return buffer_.str(); }
    int line_count() const;

private:
    std::ostringstream buffer_;
    std::streambuf* previous_;
};

// Copies the real model into `dir`. Returns false (after GTEST_SKIP-worthy
// reporting by the caller) when the shared model is not there; under CI the
// model must be there, so the caller fails instead.
bool copy_model_into(const std::filesystem::path& dir);
bool running_in_ci();

void write_bytes(const std::filesystem::path& path, const std::string& bytes);
std::string read_bytes(const std::filesystem::path& path);

} // namespace veilcast::test

// In a test body: make the model available in the current test's working
// directory `dir`, or skip (fail under CI) when the shared model is missing.
#define VEILCAST_REQUIRE_MODEL_IN(dir)                                                                                 \
    do {                                                                                                               \
        if (!::veilcast::test::copy_model_into(dir)) {                                                                 \
            if (::veilcast::test::running_in_ci()) {                                                                   \
                FAIL() << "the YuNet model is missing at " << ::veilcast::test::shared_model_path();                   \
            }                                                                                                          \
            GTEST_SKIP() << "the YuNet model is missing at " << ::veilcast::test::shared_model_path();                 \
        }                                                                                                              \
    } while (false)

namespace veilcast::test {

// A fixture whose tests run in a fresh working folder holding the real model.
// A fixture deriving from it calls ModelWorkspace::SetUp() first and returns
// when IsSkipped() or HasFatalFailure().
class ModelWorkspace : public testing::Test {
protected:
    void SetUp() override {
        VEILCAST_REQUIRE_MODEL_IN(dir.path());
        cwd.emplace(dir.path());
    }
    TempDir dir;
    std::optional<WorkingDirectory> cwd;
};

} // namespace veilcast::test
