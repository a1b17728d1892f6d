#pragma once

#include <cstdint>
#include <string>

// Small text helpers of the cloud services. Any thread.
namespace kcs::core {

// The hashed device identifier of a newly made pf::DeviceID (nothing is cached here).
std::string getDeviceId();

// The local time zone's standard offset from UTC in seconds at the wall clock's now: the current
// offset, less one hour while daylight saving is in effect. Reads TZ afresh on each call.
int32_t getUtcOffset();
// getUtcOffset() in decimal, with a leading "-" when negative.
std::string getUtcOffsetString();

// The decimal text of `value`.
std::string uint64ToString(uint64_t value);
// "true" or "false".
std::string boolToString(bool value);

} // namespace kcs::core
