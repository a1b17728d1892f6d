/*
 * Turns device, time-zone and plain values into strings: the hashed id from a fresh pf::DeviceID,
 * the UTC offset in seconds, and bools as "true" or "false".
 */
#include "core/Utils.h"

#include "lang/Object.h"
#include "pf/DeviceID.h"

namespace kcs::core {

std::string getDeviceId() {
    const lang::Ptr<pf::DeviceID> deviceId(new pf::DeviceID());
    return deviceId->getHashedDeviceId();
}

std::string getUtcOffsetString() {
    return std::to_string(getUtcOffset());
}

std::string uint64ToString(uint64_t value) {
    return std::to_string(value);
}

std::string boolToString(bool value) {
    return value ? "true" : "false";
}

} // namespace kcs::core
