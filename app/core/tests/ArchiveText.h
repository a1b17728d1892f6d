#pragma once

#include "host/base/Data.h"
#include "host/base/KeyedArchive.h"

#include <memory>
#include <string>

// Hand-written archives: `objects` is the JSON array of records, the first one the root.
inline host::base::Data archiveText(const std::string& objects) {
    std::string text = R"({"format":"tessel-keyed-archive","version":1,"root":{"$ref":0},"objects":)" + objects + "}";
    return host::base::Data(text.begin(), text.end());
}

// The archive of one record of `className` with the fields given as JSON object members.
inline host::base::Data recordArchive(const std::string& className, const std::string& fields) {
    return archiveText(R"([{"$class":")" + className + R"(","fields":{)" + fields + "}}]");
}

inline std::string asText(const host::base::Data& data) {
    return std::string(data.begin(), data.end());
}

// Archives `record`, reads it back as a T (null when unreadable) and checks that the copy
// archives to the same bytes.
template <typename T>
std::shared_ptr<T> roundTrip(const std::shared_ptr<T>& record) {
    host::base::Data data = host::base::KeyedArchiver::archivedDataWithRootObject(record);
    auto copy = host::base::KeyedUnarchiver::unarchiveObjectOfClass<T>(data);
    if (copy && host::base::KeyedArchiver::archivedDataWithRootObject(copy) != data) return nullptr;
    return copy;
}
