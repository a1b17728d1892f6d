#pragma once

#include "FakeSession.h"

#include <optional>
#include <string>
#include <utility>

namespace apptest {

// A signed-in session of the loopback cloud with a fixed token ("scripted" unless given), sent
// without segments: enough for scripted answers and for pixels to go out.
class LoopbackSession : public kcs::coretest::FakeSession {
public:
    explicit LoopbackSession(const std::string& baseUrl, std::string token = "scripted")
        : FakeSession(baseUrl, std::move(token), std::nullopt) {}
};

} // namespace apptest
