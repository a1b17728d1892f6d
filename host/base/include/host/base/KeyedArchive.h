#pragma once

#include "host/base/Calendar.h"
#include "host/base/Color.h"
#include "host/base/Data.h"
#include "host/base/Url.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace host::base {

class KeyedArchiver;
class KeyedUnarchiver;

// A record kept in keyed archives under its class name, each property under its own key.
// A class also registers a factory for its name (`registerArchivableClass`) so it can be read back.
class Archivable {
public:
    virtual ~Archivable() = default;
    // The name the archive stores and the registry knows the class by. Never change it once
    // archives exist.
    virtual std::string archiveClassName() const = 0;
    // Writes every stored property with `coder`'s encode calls, keys equal to property names.
    virtual void encodeWithCoder(KeyedArchiver& coder) const = 0;
};

struct ArchiveValue;
using ArchiveArray = std::vector<ArchiveValue>;
using ArchiveDictionary = std::map<std::string, ArchiveValue>;

// One value of an archive: none, a boolean, an integer, a double, a string, a date, a URL, a
// colour, a record, an array, a string-keyed dictionary of values or bytes. A value.
struct ArchiveValue {
    using Variant = std::variant<std::monostate, bool, int64_t, double, std::string, Date, Url, Color,
                                 std::shared_ptr<Archivable>, ArchiveArray, ArchiveDictionary, Data>;

    ArchiveValue() = default;
    ArchiveValue(std::nullopt_t) {}
    ArchiveValue(bool value) : value(value) {}
    ArchiveValue(int value) : value(int64_t{value}) {}
    ArchiveValue(int64_t value) : value(value) {}
    ArchiveValue(double value) : value(value) {}
    ArchiveValue(const char* value) : value(std::string(value)) {}
    ArchiveValue(std::string value) : value(std::move(value)) {}
    ArchiveValue(Date value) : value(value) {}
    ArchiveValue(Url value) : value(std::move(value)) {}
    ArchiveValue(Color value) : value(value) {}
    ArchiveValue(ArchiveArray value) : value(std::move(value)) {}
    ArchiveValue(ArchiveDictionary value) : value(std::move(value)) {}
    ArchiveValue(Data value) : value(std::move(value)) {}
    // A record; a null pointer is none.
    template <typename T, typename = std::enable_if_t<std::is_base_of_v<Archivable, T>>>
    ArchiveValue(std::shared_ptr<T> record) {
        if (record) value = std::shared_ptr<Archivable>(std::move(record));
    }
    // An optional string, date, URL or colour: none when empty.
    template <typename T>
    ArchiveValue(const std::optional<T>& maybe) {
        if (maybe) *this = ArchiveValue(*maybe);
    }

    bool isNone() const { return std::holds_alternative<std::monostate>(value); }
    // The value when it is of kind T, else null.
    template <typename T>
    const T* as() const {
        return std::get_if<T>(&value);
    }
    // The record when it is one of class T, else null.
    template <typename T>
    std::shared_ptr<T> asRecord() const {
        const auto* record = std::get_if<std::shared_ptr<Archivable>>(&value);
        return record ? std::dynamic_pointer_cast<T>(*record) : nullptr;
    }

    Variant value;
};

// Collects the properties of one record during `archivedDataWithRootObject`. Records reached
// several times are stored once and read back as one shared record. Used on the archiving thread.
class KeyedArchiver {
public:
    // The archive of `root` and everything it reaches: JSON text with class names, in the format
    // "tessel-keyed-archive" version 1. Throws std::logic_error when a record reaches itself.
    static Data archivedDataWithRootObject(const std::shared_ptr<Archivable>& root);

    // Stores `value` under `key`; none is stored as none, distinct from a missing key.
    void encodeObject(const std::string& key, ArchiveValue value) { m_fields[key] = std::move(value); }
    void encodeBool(const std::string& key, bool value) { m_fields[key] = ArchiveValue(value); }
    void encodeInteger(const std::string& key, int64_t value) { m_fields[key] = ArchiveValue(value); }
    void encodeDouble(const std::string& key, double value) { m_fields[key] = ArchiveValue(value); }

private:
    friend class ArchiveWriter;
    KeyedArchiver() = default;

    ArchiveDictionary m_fields;
};

// Reads the properties of one record while its factory runs. Used on the unarchiving thread.
class KeyedUnarchiver {
public:
    // The root record of `data`, or null when `data` is not a readable archive (damaged, another
    // format or version, an unregistered class name, a record that reaches itself, a factory that
    // threw); `error`, when given, then says why.
    static std::shared_ptr<Archivable> unarchiveObjectWithData(const Data& data,
                                                               std::string* error = nullptr);
    // As above, and null too when the root is not of class T.
    template <typename T>
    static std::shared_ptr<T> unarchiveObjectOfClass(const Data& data, std::string* error = nullptr) {
        return std::dynamic_pointer_cast<T>(unarchiveObjectWithData(data, error));
    }

    // Whether the archive holds `key`, none included; a decoder keeps its default when not.
    bool containsValueForKey(const std::string& key) const { return m_fields.count(key) != 0; }
    // The value under `key`; none when missing.
    const ArchiveValue& decodeObject(const std::string& key) const;
    // Booleans, integers and doubles read as one another; anything else, or a missing key, is 0.
    bool decodeBool(const std::string& key) const;
    int64_t decodeInteger(const std::string& key) const;
    double decodeDouble(const std::string& key) const;
    // The value when it is of that kind, else none.
    std::optional<std::string> decodeString(const std::string& key) const;
    std::optional<Date> decodeDate(const std::string& key) const;
    std::optional<Url> decodeUrl(const std::string& key) const;
    std::optional<Color> decodeColor(const std::string& key) const;
    std::optional<Data> decodeData(const std::string& key) const;
    template <typename T>
    std::shared_ptr<T> decodeObjectOfClass(const std::string& key) const {
        return decodeObject(key).asRecord<T>();
    }

private:
    friend class ArchiveReader;
    explicit KeyedUnarchiver(const ArchiveDictionary& fields) : m_fields(fields) {}

    template <typename T>
    std::optional<T> decodeKind(const std::string& key) const {
        const T* value = decodeObject(key).as<T>();
        return value ? std::optional<T>(*value) : std::nullopt;
    }

    const ArchiveDictionary& m_fields;
};

// Makes the record of one class from its stored properties (set every default first, then
// overwrite what the archive holds). May throw std::exception to refuse the data.
using ArchiveFactory = std::function<std::shared_ptr<Archivable>(const KeyedUnarchiver& coder)>;

// Lets archives name `className`. Call at start-up, before archives are read. Thread-safe.
void registerArchivableClass(const std::string& className, ArchiveFactory factory);

// Registers T, made by its constructor from a `const KeyedUnarchiver&`.
template <typename T>
void registerArchivableClass(const std::string& className) {
    registerArchivableClass(className,
                            [](const KeyedUnarchiver& coder) { return std::make_shared<T>(coder); });
}

} // namespace host::base
