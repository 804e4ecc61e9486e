#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace veilcast {

// Incremental SHA-256 (OpenSSL), for checking downloads as they arrive.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void update(const void* data, std::size_t size);
    // Lower-case hex digest; the object is spent afterwards.
    std::string hex_digest();

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace veilcast
