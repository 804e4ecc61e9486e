/*
 * Tests download_model, which fetches a model over HTTP from a ModelSource (a URL, the expected
 * SHA-256 hex digest and an optional size limit) into a target path. It also tests the Sha256
 * helper and the published model constant. A local HTTP server supplies every response. A success
 * must leave exactly the target file, and each kind of failure must leave the folder empty and
 * name its cause in the exception message.
 */
#include "detection/model_download.hpp"

#include "detection/sha256.hpp"
#include "support/local_http_server.hpp"
#include "support/test_environment.hpp"

#include <gtest/gtest.h>

namespace veilcast {
namespace {

using test::LocalHttpServer;
using test::TempDir;

// Hex digest of a whole string, used to state the digest that a served body must match.
std::string sha256_of(const std::string& bytes) {
    Sha256 hash;
    hash.update(bytes.data(), bytes.size());
    return hash.hex_digest();
}

// Returns what() of any std::exception the download throws, or an empty string on success.
std::string download_error(const ModelSource& source, const std::filesystem::path& target) {
    try {
        download_model(source, target);
    } catch (const std::exception& e) {
        return e.what();
    }
    return {};
}

// Only the target may remain in the folder, and only after a success.
std::vector<std::string> files_in(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        names.push_back(entry.path().filename().string());
    }
    return names;
}

TEST(Sha256, MatchesKnownDigests) {
    EXPECT_EQ(sha256_of(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256_of("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(PublishedModel, IsTheOpenCvZooFileWithItsDigest) {
    const ModelSource source = published_yunet_model();
    EXPECT_EQ(source.url, "https://github.com/opencv/opencv_zoo/raw/main/models/face_detection_yunet/"
                          "face_detection_yunet_2023mar.onnx");
    EXPECT_EQ(source.sha256_hex, "8f2383e4dd3cfbb4553ea8718107fc0423210dc964f9f4280604804ed2552fa4");
}

TEST(ModelDownload, StoresTheServedFileWhenItsHashMatches) {
    TempDir dir;
    LocalHttpServer server;
    // 50000 bytes, well above the 1000-byte limit used in the failure cases.
    const std::string model(50000, 'm');
    server.serve("/model.onnx", {200, model, {}});
    // A 302 redirect to the model. The download must follow it and store the same bytes.
    server.serve("/moved", {302, "", server.url("/model.onnx")});
    for (const char* path : {"/model.onnx", "/moved"}) {
        const auto target = dir / "model.onnx";
        // Removed before each round, so the redirect round cannot pass on the file from the first
        // round.
        std::filesystem::remove(target);
        download_model({server.url(path), sha256_of(model)}, target);
        EXPECT_EQ(test::read_bytes(target), model) << path;
        EXPECT_EQ(files_in(dir.path()), std::vector<std::string>{"model.onnx"});
    }
}

TEST(ModelDownload, FailuresLeaveNothingBehindAndSayWhy) {
    TempDir dir;
    LocalHttpServer server;
    const std::string model(50000, 'm');
    server.serve("/model.onnx", {200, model, {}});
    struct Case {
        const char* name;
        // The url, the digest and, for the size case, a third field that caps the body.
        ModelSource source;
        const char* cause;
    };
    // Each cause is a fragment: "onnect" and "rotocol" match whatever the case of their first
    // letter.
    const Case cases[] = {
        {"wrong hash", {server.url("/model.onnx"), sha256_of("something else")}, "SHA-256"},
        {"not found", {server.url("/nothing"), sha256_of(model)}, "404"},
        {"closed port",
         {"http://127.0.0.1:" + std::to_string(LocalHttpServer::closed_port()) + "/m", sha256_of(model)},
         "onnect"},
        {"too large", {server.url("/model.onnx"), sha256_of(model), 1000}, "exceeds 1000 bytes"},
        {"other protocol", {"file:///etc/hostname", sha256_of(model)}, "rotocol"},
    };
    for (const Case& c : cases) {
        const std::string error = download_error(c.source, dir / "model.onnx");
        EXPECT_NE(error.find(c.cause), std::string::npos) << c.name << ": " << error;
        // No partial or rejected file may remain under any name, temporary ones included.
        EXPECT_TRUE(files_in(dir.path()).empty()) << c.name;
    }
}

} // namespace
} // namespace veilcast
