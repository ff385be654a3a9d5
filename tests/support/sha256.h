// SHA-256 of a byte range, as 64 lowercase hex digits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace copperstar::testing {

std::string sha256Hex(const void* data, std::size_t size);

template <typename Container> std::string sha256Hex(const Container& c) {
    return sha256Hex(c.data(), c.size() * sizeof(*c.data()));
}

} // namespace copperstar::testing
