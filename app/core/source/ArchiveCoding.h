#pragma once

#include "host/base/KeyedArchive.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Reading and writing the app's records. A stored model is the user's whole history in the app,
// so decoding never refuses it: a value of the wrong kind leaves the property's default, list
// elements of the wrong kind are dropped, and integers are clamped to the 32 bits they have.
// Every decode function returns whether the archive held the key in a kind it took (a list counts
// whatever became of its elements), so a reader can tell a record none of whose values it took.
namespace app_archive {

using host::base::ArchiveArray;
using host::base::ArchiveValue;
using host::base::KeyedUnarchiver;

template <typename T>
ArchiveValue encodeRecords(const std::vector<std::shared_ptr<T>>& records) {
    ArchiveArray array;
    array.reserve(records.size());
    for (const auto& record : records) {
        if (record) array.emplace_back(record);
    }
    return ArchiveValue(std::move(array));
}

inline ArchiveValue encodeStrings(const std::vector<std::string>& strings) {
    return ArchiveValue(ArchiveArray(strings.begin(), strings.end()));
}

inline ArchiveValue encodeDoubles(const std::vector<double>& numbers) {
    return ArchiveValue(ArchiveArray(numbers.begin(), numbers.end()));
}

// A string, date, URL or colour: none when none is stored, the value when it is of kind T.
template <typename T>
bool decodeOptional(const KeyedUnarchiver& coder, const char* key, std::optional<T>& field) {
    if (!coder.containsValueForKey(key)) return false;
    const ArchiveValue& stored = coder.decodeObject(key);
    if (stored.isNone()) {
        field.reset();
    } else if (const T* value = stored.as<T>()) {
        field = *value;
    } else {
        return false;
    }
    return true;
}

// A number or a boolean, as a double; none for any other kind.
inline std::optional<double> numberOf(const ArchiveValue& stored) {
    if (const int64_t* integer = stored.as<int64_t>()) return static_cast<double>(*integer);
    if (const double* real = stored.as<double>()) return *real;
    if (const bool* flag = stored.as<bool>()) return *flag ? 1.0 : 0.0;
    return std::nullopt;
}

inline int32_t clampToInt32(int64_t value) {
    return static_cast<int32_t>(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

// An integer of 32 bits (or an enumeration over one), clamped; a double is truncated, NaN kept
// out. Other kinds keep the default.
template <typename T>
bool decodeInt32(const KeyedUnarchiver& coder, const char* key, T& field) {
    if (!coder.containsValueForKey(key)) return false;
    const ArchiveValue& stored = coder.decodeObject(key);
    int32_t value = 0;
    if (const int64_t* integer = stored.as<int64_t>()) {
        value = clampToInt32(*integer);
    } else if (const bool* flag = stored.as<bool>()) {
        value = *flag ? 1 : 0;
    } else if (const double* real = stored.as<double>()) {
        if (std::isnan(*real)) return false;
        value = static_cast<int32_t>(std::clamp<double>(std::trunc(*real), std::numeric_limits<int32_t>::min(),
                                                        std::numeric_limits<int32_t>::max()));
    } else {
        return false;
    }
    field = static_cast<T>(value);
    return true;
}

inline bool decodeBool(const KeyedUnarchiver& coder, const char* key, bool& field) {
    if (!coder.containsValueForKey(key)) return false;
    auto number = numberOf(coder.decodeObject(key));
    if (number) field = *number != 0;
    return number.has_value();
}

// A record of class T, or null when none is stored; other kinds keep the default.
template <typename T>
bool decodeRecord(const KeyedUnarchiver& coder, const char* key, std::shared_ptr<T>& field) {
    if (!coder.containsValueForKey(key)) return false;
    const ArchiveValue& stored = coder.decodeObject(key);
    if (stored.isNone()) {
        field.reset();
    } else if (auto record = stored.asRecord<T>()) {
        field = std::move(record);
    } else {
        return false;
    }
    return true;
}

// The elements of a stored array that are of kind T (records of class T for a record type).
template <typename T>
bool decodeRecords(const KeyedUnarchiver& coder, const char* key, std::vector<std::shared_ptr<T>>& field) {
    const auto* array = coder.decodeObject(key).as<ArchiveArray>();
    if (!array) return false;
    field.clear();
    for (const auto& element : *array) {
        if (auto record = element.asRecord<T>()) field.push_back(std::move(record));
    }
    return true;
}

inline bool decodeStrings(const KeyedUnarchiver& coder, const char* key, std::vector<std::string>& field) {
    const auto* array = coder.decodeObject(key).as<ArchiveArray>();
    if (!array) return false;
    field.clear();
    for (const auto& element : *array) {
        if (const auto* text = element.as<std::string>()) field.push_back(*text);
    }
    return true;
}

// Numbers kept as doubles; booleans and other kinds are dropped.
inline bool decodeDoubles(const KeyedUnarchiver& coder, const char* key, std::vector<double>& field) {
    const auto* array = coder.decodeObject(key).as<ArchiveArray>();
    if (!array) return false;
    field.clear();
    for (const auto& element : *array) {
        if (const auto* real = element.as<double>()) {
            field.push_back(*real);
        } else if (const auto* integer = element.as<int64_t>()) {
            field.push_back(static_cast<double>(*integer));
        }
    }
    return true;
}

} // namespace app_archive
