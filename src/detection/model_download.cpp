/*
 * Downloads the detection model with libcurl into a temporary file beside the target, hashing each
 * chunk with Sha256 as it is written. fetch runs the transfer, with on_data as the write callback
 * sharing a Transfer record of stream, hash, byte count and reasons for stopping. download_model
 * picks the temporary name and renames it into place only after fetch's size, write and digest
 * checks pass. On any failure it removes the temporary file.
 */
#include "detection/model_download.hpp"

#include "core/path_text.hpp"
#include "core/traced_error.hpp"
#include "detection/sha256.hpp"

#include <curl/curl.h>

#include <fstream>
#include <memory>
#include <mutex>
#include <random>

namespace veilcast {
namespace {

struct Transfer {
    std::ofstream* out = nullptr;
    Sha256* hash = nullptr;
    std::uintmax_t received = 0;
    std::uintmax_t max_bytes = 0;
    bool too_large = false;
    bool write_failed = false;
};

std::size_t on_data(char* data, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const std::size_t bytes = size * count;
    transfer.received += bytes;
    // The limit is checked before anything is written, so no byte past it reaches the file; with
    // 1000 allowed and 900 received, a 200-byte chunk brings the count to 1100 and stops the
    // transfer.
    if (transfer.received > transfer.max_bytes) {
        transfer.too_large = true;
        return 0; // aborts the transfer
    }
    transfer.hash->update(data, bytes);
    transfer.out->write(data, static_cast<std::streamsize>(bytes));
    if (!*transfer.out) {
        transfer.write_failed = true;
        // Returning anything but the full byte count makes libcurl abort with a write error; the
        // flags tell fetch which cause it was.
        return 0;
    }
    return bytes;
}

void init_curl_once() {
    static std::once_flag once;
    // curl_global_init is not thread-safe, so it runs once per process.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

using CurlHandle = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;

void fetch(const ModelSource& source, const std::filesystem::path& temp) {
    init_curl_once();
    CurlHandle curl(curl_easy_init(), &curl_easy_cleanup);
    if (!curl) {
        throw TracedError("cannot start the HTTP client");
    }
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) {
        throw TracedError("cannot create '" + path_to_utf8(temp) + "'");
    }
    Sha256 hash;
    Transfer transfer{&out, &hash, 0, source.max_bytes, false, false};
    char error_text[CURL_ERROR_SIZE] = {};

    CURL* h = curl.get();
    curl_easy_setopt(h, CURLOPT_URL, source.url.c_str());
    // Both the first request and any redirect are limited to HTTP and HTTPS.
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https,http");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https,http");
    // The published address answers with a redirect to the file's media host.
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    // HTTP error statuses fail the transfer instead of saving an error page.
    curl_easy_setopt(h, CURLOPT_FAILONERROR, 1L);
    // A stalled connection would otherwise block the window forever.
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, 30L);
    // Aborts when fewer than 1 byte per second arrives for 60 seconds.
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, 60L);
    // Stops libcurl from using signals for its timeouts, which matters when it runs outside the
    // main thread.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &on_data);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_text);

    const CURLcode code = curl_easy_perform(h);
    out.close();
    // Checked before the curl code, because an abort from on_data also returns as a curl error and
    // this message names the real cause.
    if (transfer.too_large) {
        throw TracedError("the download exceeds " + std::to_string(source.max_bytes) + " bytes");
    }
    // A stream that fails only on close has still lost data, even though curl reported success.
    if (transfer.write_failed || (code == CURLE_OK && !out)) {
        throw TracedError("cannot write '" + path_to_utf8(temp) + "'");
    }
    if (code != CURLE_OK) {
        std::string message = curl_easy_strerror(code);
        if (error_text[0] != '\0') {
            message += ": ";
            message += error_text;
        }
        throw TracedError(message + " (" + source.url + ")");
    }
    const std::string digest = hash.hex_digest();
    // The digest is checked last, so the file is accepted only when its bytes match the expected
    // hash.
    if (digest != source.sha256_hex) {
        throw TracedError("the downloaded file's SHA-256 is " + digest + ", expected " + source.sha256_hex + " (" +
                          source.url + ")");
    }
}

} // namespace

ModelSource published_yunet_model() {
    return {"https://github.com/opencv/opencv_zoo/raw/main/models/face_detection_yunet/"
            "face_detection_yunet_2023mar.onnx",
            "8f2383e4dd3cfbb4553ea8718107fc0423210dc964f9f4280604804ed2552fa4"};
}

void download_model(const ModelSource& source, const std::filesystem::path& target) {
    // Unique per call, so two programs fetching at once never share a file.
    std::filesystem::path temp = target;
    // A random suffix, e.g. "model.onnx.download-12345", keeps parallel downloads from sharing a
    // temporary file.
    temp += ".download-" + std::to_string(std::random_device{}());
    try {
        fetch(source, temp);
        // The target only ever appears complete and verified; on any failure the partial file is
        // removed and the exception rethrown.
        std::filesystem::rename(temp, target);
    } catch (...) {
        std::error_code ec;
        std::filesystem::remove(temp, ec);
        throw;
    }
}

} // namespace veilcast
