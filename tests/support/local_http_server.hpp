#pragma once

#include "detection/model_download.hpp"

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace veilcast::test {

// A minimal HTTP/1.1 server on 127.0.0.1 for download tests: answers each
// known path with a fixed response, anything else with 404.
class LocalHttpServer {
public:
    struct Response {
        int status = 200;
        std::string body;
        std::string location; // for redirects
    };

    LocalHttpServer();
    ~LocalHttpServer();
    LocalHttpServer(const LocalHttpServer&) = delete;
    LocalHttpServer& operator=(const LocalHttpServer&) = delete;

    void serve(const std::string& path, Response response);
    std::string url(const std::string& path) const;
    int requests_served() const { return requests_; }

    // A port on 127.0.0.1 where nothing listens.
    static int closed_port();

    // The published model's digest behind an address that can only refuse,
    // so no test ever reaches an outside host.
    static ModelSource unreachable_model_source();

private:
    void run();
    void answer(int client);

    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> requests_{0};
    std::mutex mutex_;
    std::map<std::string, Response> routes_;
    std::thread thread_;
};

} // namespace veilcast::test
