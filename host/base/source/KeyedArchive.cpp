#include "host/base/KeyedArchive.h"

#include "Base64.h"

#include <cmath>
#include <mutex>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

// The archive is JSON:
//   {"format": "tessel-keyed-archive", "version": 1, "root": <value>, "objects": [<record>...]}
// A record is {"$class": <class name>, "fields": {<key>: <value>...}}; records are stored once,
// in the order first reached, and referred to as {"$ref": <index>}. Values: null (none), true and
// false, integers, finite doubles as JSON numbers with a fraction or exponent, other doubles as
// {"$double": "nan" | "inf" | "-inf"}, strings, {"$date": <ms since 1970>}, {"$url": <text>},
// {"$color": [r, g, b, a]}, arrays, {"$dict": {<key>: <value>...}}, and bytes as
// {"$data": <standard padded base64>}. This layout is frozen:
// archives written by earlier versions of the app must stay readable.

namespace host::base {
namespace {

using Json = nlohmann::json;

constexpr const char* FORMAT_NAME = "tessel-keyed-archive";
constexpr int FORMAT_VERSION = 1;
// Deeper nesting than any record the app stores; bounds the recursion on damaged input.
constexpr int MAX_DEPTH = 256;

struct ArchiveError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

std::mutex g_registryMutex;
std::unordered_map<std::string, ArchiveFactory>& registry() { // guarded by g_registryMutex
    static auto* factories = new std::unordered_map<std::string, ArchiveFactory>;
    return *factories;
}

ArchiveFactory factoryFor(const std::string& className) {
    std::lock_guard<std::mutex> lock(g_registryMutex);
    auto it = registry().find(className);
    return it == registry().end() ? nullptr : it->second;
}

const ArchiveValue& noneValue() {
    static const ArchiveValue none;
    return none;
}

} // namespace

void registerArchivableClass(const std::string& className, ArchiveFactory factory) {
    std::lock_guard<std::mutex> lock(g_registryMutex);
    registry()[className] = std::move(factory);
}

// Turns records and values into the archive's JSON.
class ArchiveWriter {
public:
    Json write(const ArchiveValue& value) {
        return std::visit([this](const auto& v) { return writeKind(v); }, value.value);
    }

    Json objects = Json::array();

private:
    Json writeKind(std::monostate) { return nullptr; }
    Json writeKind(bool v) { return v; }
    Json writeKind(int64_t v) { return v; }
    Json writeKind(double v) {
        if (std::isnan(v)) return {{"$double", "nan"}};
        if (std::isinf(v)) return {{"$double", v > 0 ? "inf" : "-inf"}};
        return v;
    }
    Json writeKind(const std::string& v) { return v; }
    Json writeKind(Date v) { return {{"$date", v.millisSince1970()}}; }
    Json writeKind(const Url& v) { return {{"$url", v.absoluteString()}}; }
    Json writeKind(const Color& v) { return {{"$color", {v.red, v.green, v.blue, v.alpha}}}; }
    Json writeKind(const ArchiveArray& v) {
        Json array = Json::array();
        for (const auto& element : v) array.push_back(write(element));
        return array;
    }
    Json writeKind(const ArchiveDictionary& v) {
        Json entries = Json::object();
        for (const auto& [key, element] : v) entries[key] = write(element);
        return {{"$dict", std::move(entries)}};
    }
    Json writeKind(const Data& v) { return {{"$data", detail::base64Encode(v)}}; }
    Json writeKind(const std::shared_ptr<Archivable>& record) {
        auto known = m_indexes.find(record.get());
        if (known != m_indexes.end()) {
            if (m_inProgress.count(record.get())) {
                throw std::logic_error("keyed archive: " + record->archiveClassName() + " reaches itself");
            }
            return {{"$ref", known->second}};
        }
        size_t index = objects.size();
        objects.push_back(nullptr);
        m_indexes.emplace(record.get(), index);
        m_inProgress.insert(record.get());
        KeyedArchiver coder;
        record->encodeWithCoder(coder);
        Json fields = Json::object();
        for (const auto& [key, value] : coder.m_fields) fields[key] = write(value);
        m_inProgress.erase(record.get());
        objects[index] = {{"$class", record->archiveClassName()}, {"fields", std::move(fields)}};
        return {{"$ref", index}};
    }

    std::unordered_map<const Archivable*, size_t> m_indexes;
    std::unordered_set<const Archivable*> m_inProgress;
};

// Turns the archive's JSON back into values, making each record once.
class ArchiveReader {
public:
    explicit ArchiveReader(const Json& objects) : m_objects(objects), m_records(objects.size()) {}

    ArchiveValue read(const Json& json, int depth) {
        if (depth > MAX_DEPTH) throw ArchiveError("nested too deeply");
        switch (json.type()) {
            case Json::value_t::null: return ArchiveValue();
            case Json::value_t::boolean: return ArchiveValue(json.get<bool>());
            case Json::value_t::number_integer: return ArchiveValue(json.get<int64_t>());
            case Json::value_t::number_unsigned:
                if (json.get<uint64_t>() > INT64_MAX) throw ArchiveError("integer out of range");
                return ArchiveValue(json.get<int64_t>());
            case Json::value_t::number_float: return ArchiveValue(json.get<double>());
            case Json::value_t::string: return ArchiveValue(json.get<std::string>());
            case Json::value_t::array: {
                ArchiveArray array;
                array.reserve(json.size());
                for (const auto& element : json) array.push_back(read(element, depth + 1));
                return ArchiveValue(std::move(array));
            }
            case Json::value_t::object: return readTagged(json, depth);
            default: throw ArchiveError("unexpected value");
        }
    }

private:
    ArchiveValue readTagged(const Json& json, int depth) {
        if (json.size() != 1) throw ArchiveError("malformed value");
        auto only = json.begin();
        const std::string& tag = only.key();
        const Json& body = only.value();
        if (tag == "$ref" && body.is_number_unsigned())
            return ArchiveValue(record(body.get<uint64_t>(), depth));
        if (tag == "$dict" && body.is_object()) {
            ArchiveDictionary entries;
            for (const auto& [key, element] : body.items()) entries.emplace(key, read(element, depth + 1));
            return ArchiveValue(std::move(entries));
        }
        if (tag == "$date" && body.is_number_integer() &&
            !(body.is_number_unsigned() && body.get<uint64_t>() > INT64_MAX)) {
            return ArchiveValue(Date(body.get<int64_t>()));
        }
        if (tag == "$url" && body.is_string()) {
            auto url = Url::parse(body.get<std::string>());
            if (!url) throw ArchiveError("malformed URL");
            return ArchiveValue(std::move(*url));
        }
        if (tag == "$color" && body.is_array() && body.size() == 4) {
            for (const auto& component : body) {
                if (!component.is_number()) throw ArchiveError("malformed colour");
            }
            return ArchiveValue(Color{body[0].get<double>(), body[1].get<double>(), body[2].get<double>(),
                                      body[3].get<double>()});
        }
        if (tag == "$data" && body.is_string()) {
            auto bytes = detail::base64Decode(body.get_ref<const std::string&>());
            if (!bytes) throw ArchiveError("malformed bytes");
            return ArchiveValue(std::move(*bytes));
        }
        if (tag == "$double" && body.is_string()) {
            const std::string& text = body.get_ref<const std::string&>();
            if (text == "nan") return ArchiveValue(std::nan(""));
            if (text == "inf") return ArchiveValue(INFINITY);
            if (text == "-inf") return ArchiveValue(-INFINITY);
        }
        throw ArchiveError("malformed value");
    }

    std::shared_ptr<Archivable> record(uint64_t index, int depth) {
        if (index >= m_records.size()) throw ArchiveError("bad record reference");
        Slot& slot = m_records[index];
        if (slot.state == Slot::DONE) return slot.record;
        if (slot.state == Slot::READING) throw ArchiveError("a record reaches itself");
        slot.state = Slot::READING;

        const Json& stored = m_objects[index];
        if (!stored.is_object() || !stored.contains("$class") || !stored["$class"].is_string() ||
            !stored.contains("fields") || !stored["fields"].is_object()) {
            throw ArchiveError("malformed record");
        }
        std::string className = stored["$class"].get<std::string>();
        ArchiveFactory factory = factoryFor(className);
        if (!factory) throw ArchiveError("unknown class " + className);
        ArchiveDictionary fields;
        for (const auto& [key, value] : stored["fields"].items()) fields.emplace(key, read(value, depth + 1));
        KeyedUnarchiver coder(fields);
        std::shared_ptr<Archivable> made;
        try {
            made = factory(coder);
        } catch (const std::exception& e) {
            throw ArchiveError(className + " refused its data: " + e.what());
        }
        if (!made) throw ArchiveError(className + " refused its data");
        m_records[index] = Slot{Slot::DONE, made};
        return made;
    }

    struct Slot {
        enum State { UNREAD, READING, DONE } state = UNREAD;
        std::shared_ptr<Archivable> record;
    };

    const Json& m_objects;
    std::vector<Slot> m_records;
};

Data KeyedArchiver::archivedDataWithRootObject(const std::shared_ptr<Archivable>& root) {
    ArchiveWriter writer;
    Json rootJson = writer.write(ArchiveValue(root));
    Json archive = {{"format", FORMAT_NAME},
                    {"version", FORMAT_VERSION},
                    {"root", std::move(rootJson)},
                    {"objects", std::move(writer.objects)}};
    // Strings are UTF-8; other bytes are stored as U+FFFD rather than failing the whole archive.
    std::string text = archive.dump(-1, ' ', false, Json::error_handler_t::replace);
    return Data(text.begin(), text.end());
}

std::shared_ptr<Archivable> KeyedUnarchiver::unarchiveObjectWithData(const Data& data, std::string* error) {
    auto fail = [&](const std::string& why) -> std::shared_ptr<Archivable> {
        if (error) *error = why;
        return nullptr;
    };
    Json archive = Json::parse(data.begin(), data.end(), nullptr, false);
    if (archive.is_discarded()) return fail("keyed archive: not JSON");
    if (!archive.is_object() || archive.value("format", Json()) != FORMAT_NAME) {
        return fail("keyed archive: not a keyed archive");
    }
    if (archive.value("version", Json()) != FORMAT_VERSION) return fail("keyed archive: unsupported version");
    if (!archive.contains("root") || !archive.contains("objects") || !archive["objects"].is_array()) {
        return fail("keyed archive: incomplete");
    }
    try {
        ArchiveReader reader(archive["objects"]);
        ArchiveValue root = reader.read(archive["root"], 0);
        auto record = root.asRecord<Archivable>();
        if (!record) return fail("keyed archive: the root is not a record");
        if (error) error->clear();
        return record;
    } catch (const ArchiveError& e) {
        return fail(std::string("keyed archive: ") + e.what());
    }
}

const ArchiveValue& KeyedUnarchiver::decodeObject(const std::string& key) const {
    auto it = m_fields.find(key);
    return it == m_fields.end() ? noneValue() : it->second;
}

bool KeyedUnarchiver::decodeBool(const std::string& key) const {
    const ArchiveValue& value = decodeObject(key);
    if (const bool* flag = value.as<bool>()) return *flag;
    return decodeDouble(key) != 0;
}

int64_t KeyedUnarchiver::decodeInteger(const std::string& key) const {
    const ArchiveValue& value = decodeObject(key);
    if (const int64_t* number = value.as<int64_t>()) return *number;
    if (const bool* flag = value.as<bool>()) return *flag ? 1 : 0;
    if (const double* real = value.as<double>()) {
        // Out-of-range and NaN doubles have no integer; 0 as for any other unreadable value.
        return std::isfinite(*real) && std::fabs(*real) < 9.2e18 ? static_cast<int64_t>(*real) : 0;
    }
    return 0;
}

double KeyedUnarchiver::decodeDouble(const std::string& key) const {
    const ArchiveValue& value = decodeObject(key);
    if (const double* real = value.as<double>()) return *real;
    if (const int64_t* number = value.as<int64_t>()) return static_cast<double>(*number);
    if (const bool* flag = value.as<bool>()) return *flag ? 1 : 0;
    return 0;
}

std::optional<std::string> KeyedUnarchiver::decodeString(const std::string& key) const {
    return decodeKind<std::string>(key);
}

std::optional<Date> KeyedUnarchiver::decodeDate(const std::string& key) const {
    return decodeKind<Date>(key);
}

std::optional<Url> KeyedUnarchiver::decodeUrl(const std::string& key) const {
    return decodeKind<Url>(key);
}

std::optional<Color> KeyedUnarchiver::decodeColor(const std::string& key) const {
    return decodeKind<Color>(key);
}

std::optional<Data> KeyedUnarchiver::decodeData(const std::string& key) const {
    return decodeKind<Data>(key);
}

} // namespace host::base
