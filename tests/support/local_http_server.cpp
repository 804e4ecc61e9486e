/*
 * Serves fixed HTTP responses on a loopback port chosen by the kernel. The constructor binds and
 * listens, then starts one thread that polls the listener, answers one connection at a time and
 * closes it. serve() may add routes while that thread runs, hence mutex_. The destructor sets
 * stopping_ and shuts the listener down, so the thread notices within one 100 ms poll and is
 * joined before the socket closes.
 */
#include "support/local_http_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace veilcast::test {
namespace {

int bind_loopback(int& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        throw std::runtime_error("socket failed");
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port, which getsockname then reports.
    address.sin_port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        throw std::runtime_error("bind failed");
    }
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    return fd;
}

std::string reason(int status) {
    switch (status) {
    case 200: return "OK";
    case 302: return "Found";
    case 404: return "Not Found";
    default: return "Status";
    }
}

} // namespace

LocalHttpServer::LocalHttpServer() {
    listener_ = bind_loopback(port_);
    if (::listen(listener_, 16) != 0) {
        ::close(listener_);
        throw std::runtime_error("listen failed");
    }
    thread_ = std::thread([this] { run(); });
}

LocalHttpServer::~LocalHttpServer() {
    stopping_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    thread_.join();
    ::close(listener_);
}

void LocalHttpServer::serve(const std::string& path, Response response) {
    std::lock_guard lock(mutex_);
    routes_[path] = std::move(response);
}

std::string LocalHttpServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

// Nothing listens on the port once it is closed, so a connection there is refused.
int LocalHttpServer::closed_port() {
    int port = 0;
    const int fd = bind_loopback(port);
    ::close(fd);
    return port;
}

ModelSource LocalHttpServer::unreachable_model_source() {
    return {"http://127.0.0.1:" + std::to_string(closed_port()) + "/model.onnx", published_yunet_model().sha256_hex};
}

void LocalHttpServer::run() {
    while (!stopping_) {
        pollfd p{listener_, POLLIN, 0};
        // A timeout or interrupted poll loops back to check stopping_ again.
        if (::poll(&p, 1, 100) <= 0) {
            continue;
        }
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            continue;
        }
        answer(client);
        ::close(client);
    }
}

void LocalHttpServer::answer(int client) {
    std::string request;
    char chunk[4096];
    // Only the request head is read; a peer that closes before the blank line gets no answer and
    // is not counted.
    while (request.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = ::recv(client, chunk, sizeof chunk, 0);
        if (n <= 0) {
            return;
        }
        request.append(chunk, static_cast<std::size_t>(n));
    }
    const auto first_space = request.find(' ');
    const auto second_space = request.find(' ', first_space + 1);
    // For "GET /model.onnx HTTP/1.1" the text between the first two spaces is "/model.onnx"; a
    // query string stays part of the key.
    const std::string path = request.substr(first_space + 1, second_space - first_space - 1);

    Response response{404, "not found", {}};
    {
        std::lock_guard lock(mutex_);
        if (auto it = routes_.find(path); it != routes_.end()) {
            // The route is copied under the lock, so serve() may replace it while this copy is
            // sent.
            response = it->second;
        }
    }
    ++requests_;
    std::string head = "HTTP/1.1 " + std::to_string(response.status) + " " + reason(response.status) + "\r\n" +
                       "Content-Length: " + std::to_string(response.body.size()) + "\r\n" +
                       "Connection: close\r\n";
    if (!response.location.empty()) {
        head += "Location: " + response.location + "\r\n";
    }
    const std::string message = head + "\r\n" + response.body;
    std::size_t sent = 0;
    while (sent < message.size()) {
        // MSG_NOSIGNAL stops a client that hung up from raising SIGPIPE here; the send just fails
        // and answering stops.
        const ssize_t n = ::send(client, message.data() + sent, message.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            return;
        }
        sent += static_cast<std::size_t>(n);
    }
}

} // namespace veilcast::test
