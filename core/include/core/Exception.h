#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace kcs {

// The cloud SDK's error: a message, and a code that is -1 when none was given and the HTTP
// status when a call failed with one. A value.
class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& message, int32_t code = -1)
        : std::runtime_error(message), m_code(code) {}

    int32_t getCode() const { return m_code; }

private:
    int32_t m_code;
};

} // namespace kcs
