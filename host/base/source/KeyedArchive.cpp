#include "host/base/KeyedArchive.h"

#include "host/base/ThreadAnnotations.h"
#include "host/base/detail/Base64.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string_view>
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

Mutex g_registryMutex;
std::unordered_map<std::string, ArchiveFactory>& registry() TESSEL_REQUIRES(g_registryMutex) {
    static auto* factories = new std::unordered_map<std::string, ArchiveFactory>;
    return *factories;
}

ArchiveFactory factoryFor(const std::string& className) {
    MutexLock lock(g_registryMutex);
    auto it = registry().find(className);
    return it == registry().end() ? nullptr : it->second;
}

const ArchiveValue& noneValue() {
    static const ArchiveValue none;
    return none;
}

} // namespace

void registerArchivableClass(const std::string& className, ArchiveFactory factory) {
    MutexLock lock(g_registryMutex);
    registry()[className] = std::move(factory);
}

// Writes the archive's text while walking the records, each record into its own text (a record
// reached inside another gets the next index and is written before its parent is done); the texts
// are joined in index order at the end. Numbers, strings and keys are written as nlohmann's dump
// writes them, the format's first writer, so archives stay byte for byte what earlier versions wrote.
class ArchiveWriter {
public:
    void write(std::string& out, const ArchiveValue& value) {
        std::visit([this, &out](const auto& v) { writeKind(out, v); }, value.value);
    }

    // The text of each record, by index.
    std::vector<std::string> records;

private:
    static void writeString(std::string& out, std::string_view text) {
        // Printable ASCII other than the quote and the backslash is written as it is; anything else
        // goes through nlohmann's escaping (control characters, UTF-8 checks, U+FFFD for bad bytes).
        bool plain = std::all_of(text.begin(), text.end(), [](char c) {
            auto byte = static_cast<unsigned char>(c);
            return byte >= 0x20 && byte < 0x80 && c != '"' && c != '\\';
        });
        if (plain) {
            out += '"';
            out += text;
            out += '"';
        } else {
            out += Json(std::string(text)).dump(-1, ' ', false, Json::error_handler_t::replace);
        }
    }
    static void writeInteger(std::string& out, int64_t v) {
        char buffer[24];
        auto result = std::to_chars(buffer, buffer + sizeof buffer, v);
        out.append(buffer, result.ptr);
    }
    // The library's public dump of a finite double: its shortest form is not always the shortest
    // digits (1404.63288 is written 1404.6328799999999), so no other formatter gives the same bytes.
    static void writeFinite(std::string& out, double v) { out += Json(v).dump(); }

    void writeKind(std::string& out, std::monostate) { out += "null"; }
    void writeKind(std::string& out, bool v) { out += v ? "true" : "false"; }
    void writeKind(std::string& out, int64_t v) { writeInteger(out, v); }
    void writeKind(std::string& out, double v) {
        if (std::isnan(v)) {
            out += R"({"$double":"nan"})";
        } else if (std::isinf(v)) {
            out += v > 0 ? R"({"$double":"inf"})" : R"({"$double":"-inf"})";
        } else {
            writeFinite(out, v);
        }
    }
    void writeKind(std::string& out, const std::string& v) { writeString(out, v); }
    void writeKind(std::string& out, Date v) {
        out += R"({"$date":)";
        writeInteger(out, v.millisSince1970());
        out += '}';
    }
    void writeKind(std::string& out, const Url& v) {
        out += R"({"$url":)";
        writeString(out, v.absoluteString());
        out += '}';
    }
    void writeKind(std::string& out, const Color& v) {
        out += R"({"$color":[)";
        writeFinite(out, v.red);
        out += ',';
        writeFinite(out, v.green);
        out += ',';
        writeFinite(out, v.blue);
        out += ',';
        writeFinite(out, v.alpha);
        out += "]}";
    }
    void writeKind(std::string& out, const ArchiveArray& v) {
        out += '[';
        for (size_t i = 0; i < v.size(); ++i) {
            if (i > 0) out += ',';
            write(out, v[i]);
        }
        out += ']';
    }
    // Members in the order of the map, the keys' byte order, as nlohmann writes objects.
    void writeMembers(std::string& out, const ArchiveDictionary& members) {
        out += '{';
        bool first = true;
        for (const auto& [key, element] : members) {
            if (!first) out += ',';
            first = false;
            writeString(out, key);
            out += ':';
            write(out, element);
        }
        out += '}';
    }
    void writeKind(std::string& out, const ArchiveDictionary& v) {
        out += R"({"$dict":)";
        writeMembers(out, v);
        out += '}';
    }
    void writeKind(std::string& out, const Data& v) {
        out += R"({"$data":")";
        out += detail::base64Encode(v);
        out += "\"}";
    }
    void writeKind(std::string& out, const std::shared_ptr<Archivable>& record) {
        auto known = m_indexes.find(record.get());
        if (known != m_indexes.end()) {
            if (m_inProgress.count(record.get())) {
                throw std::logic_error("keyed archive: " + record->archiveClassName() + " reaches itself");
            }
            writeReference(out, known->second);
            return;
        }
        size_t index = records.size();
        records.emplace_back();
        m_indexes.emplace(record.get(), index);
        m_inProgress.insert(record.get());
        KeyedArchiver coder;
        record->encodeWithCoder(coder);
        std::string text = R"({"$class":)";
        writeString(text, record->archiveClassName());
        text += R"(,"fields":)";
        writeMembers(text, coder.m_fields);
        text += '}';
        m_inProgress.erase(record.get());
        records[index] = std::move(text);
        writeReference(out, index);
    }
    static void writeReference(std::string& out, size_t index) {
        out += R"({"$ref":)";
        writeInteger(out, static_cast<int64_t>(index));
        out += '}';
    }

    std::unordered_map<const Archivable*, size_t> m_indexes;
    std::unordered_set<const Archivable*> m_inProgress;
};

// The archive's text, read in place: one pass checks that the whole text is JSON as nlohmann's
// parser would accept it (RFC 8259, strings checked as UTF-8, a leading byte-order mark skipped) and
// finds the top-level members and the records; values are then decoded straight from the text as
// they are reached. Objects read as nlohmann reads them: the last of repeated keys wins and members
// are taken in the keys' byte order.
class ArchiveText {
public:
    static constexpr size_t NONE = std::string::npos;

    ArchiveText(const char* text, size_t size) : m_text(text), m_size(size) {}

    struct Member {
        std::string key;
        size_t value; // where the value starts
    };
    struct Number {
        enum Kind { SIGNED, UNSIGNED, REAL } kind = SIGNED;
        int64_t integer = 0;
        uint64_t natural = 0;
        double real = 0;
        double asDouble() const {
            return kind == REAL ? real : kind == UNSIGNED ? static_cast<double>(natural) : static_cast<double>(integer);
        }
    };

    char at(size_t pos) const { return pos < m_size ? m_text[pos] : '\0'; }

    size_t skipSpace(size_t pos) const {
        while (pos < m_size && (m_text[pos] == ' ' || m_text[pos] == '\t' || m_text[pos] == '\n' || m_text[pos] == '\r'))
            ++pos;
        return pos;
    }

    // Checks the whole text; false when it is not JSON. Notes the top-level object's members and,
    // when it has an array "objects" (the last one, as for any repeated key), where each element
    // starts.
    bool scanDocument(std::vector<Member>& topLevel, std::vector<size_t>& records) const {
        size_t pos = 0;
        if (m_size >= 3 && std::memcmp(m_text, "\xEF\xBB\xBF", 3) == 0) pos = 3;
        pos = skipSpace(pos);
        if (at(pos) != '{') {
            pos = skipValue(pos);
        } else {
            pos = scanMembers(pos, &topLevel, [&](const std::string& key, size_t value) {
                if (key != "objects" || at(value) != '[') return skipValue(value);
                records.clear();
                return scanElements(value, &records);
            });
        }
        return pos != NONE && skipSpace(pos) == m_size;
    }

    // The members of the object at `pos` (checked already), in key order, the last of repeated keys.
    std::vector<Member> members(size_t pos) const {
        std::vector<Member> found;
        scanMembers(pos, &found, [this](const std::string&, size_t value) { return skipValue(value); });
        return found;
    }

    // Where each element of the array at `pos` (checked already) starts.
    std::vector<size_t> elements(size_t pos) const {
        std::vector<size_t> found;
        scanElements(pos, &found);
        return found;
    }

    // The string at `pos` (checked already), its escapes decoded.
    std::string string(size_t pos) const {
        std::string text;
        scanString(pos, &text);
        return text;
    }

    // The number at `pos` (checked already), typed as nlohmann types it: integers without a sign are
    // unsigned, with one signed, and those out of 64-bit range, like any with a fraction or an
    // exponent, are doubles.
    Number number(size_t pos) const {
        Number number;
        size_t end = scanNumber(pos);
        const char* first = m_text + pos;
        const char* last = m_text + end;
        bool integral = std::none_of(first, last, [](char c) { return c == '.' || c == 'e' || c == 'E'; });
        if (integral) {
            if (*first == '-') {
                if (std::from_chars(first, last, number.integer).ec == std::errc()) return number;
            } else if (std::from_chars(first, last, number.natural).ec == std::errc()) {
                number.kind = Number::UNSIGNED;
                return number;
            }
        }
        number.kind = Number::REAL;
        auto result = std::from_chars(first, last, number.real);
        if (result.ec == std::errc::result_out_of_range) {
            // Beyond the range of doubles: infinity or a tiny value or zero, as strtod gives.
            static locale_t cLocale = newlocale(LC_NUMERIC_MASK, "C", nullptr);
            std::string copy(first, last);
            number.real = strtod_l(copy.c_str(), nullptr, cLocale);
        }
        return number;
    }

    // The end of the value at `pos`, or NONE when there is no well-formed value there. Nesting is
    // followed on a stack of its own, so damaged input of any depth is safe.
    size_t skipValue(size_t pos) const {
        std::vector<char> open;
        for (;;) {
            pos = skipSpace(pos);
            char c = at(pos);
            if (c == '{' || c == '[') {
                pos = skipSpace(pos + 1);
                if (at(pos) == (c == '{' ? '}' : ']')) {
                    ++pos;
                } else {
                    open.push_back(c);
                    if (c == '{' && (pos = skipKey(pos)) == NONE) return NONE;
                    continue;
                }
            } else if (c == '"') {
                pos = scanString(pos, nullptr);
            } else if (c == 't') {
                pos = literal(pos, "true");
            } else if (c == 'f') {
                pos = literal(pos, "false");
            } else if (c == 'n') {
                pos = literal(pos, "null");
            } else {
                pos = scanNumber(pos);
            }
            if (pos == NONE) return NONE;
            // After a value: the next member or element, or the end of containers.
            for (;;) {
                if (open.empty()) return pos;
                pos = skipSpace(pos);
                char close = open.back() == '{' ? '}' : ']';
                if (at(pos) == close) {
                    ++pos;
                    open.pop_back();
                } else if (at(pos) == ',') {
                    ++pos;
                    if (open.back() == '{' && (pos = skipKey(pos)) == NONE) return NONE;
                    break;
                } else {
                    return NONE;
                }
            }
        }
    }

private:
    // Walks the object at `pos`, calling `value(key, start)` for each member, which returns the
    // member's end (NONE when damaged); `found` gets the members in key order, the last of repeated
    // keys. The end of the object, or NONE.
    template <typename OnValue>
    size_t scanMembers(size_t pos, std::vector<Member>* found, OnValue value) const {
        pos = skipSpace(pos + 1);
        if (at(pos) == '}') return pos + 1;
        bool ordered = true;
        for (;;) {
            pos = skipSpace(pos);
            if (at(pos) != '"') return NONE;
            std::string key;
            if ((pos = scanString(pos, &key)) == NONE) return NONE;
            pos = skipSpace(pos);
            if (at(pos) != ':') return NONE;
            size_t start = skipSpace(pos + 1);
            if ((pos = value(key, start)) == NONE) return NONE;
            if (!found->empty() && !(found->back().key < key)) ordered = false;
            found->push_back(Member{std::move(key), start});
            pos = skipSpace(pos);
            if (at(pos) == '}') break;
            if (at(pos) != ',') return NONE;
            ++pos;
        }
        if (!ordered) {
            // Stable, so equal keys keep their order and the last of each is kept.
            std::stable_sort(found->begin(), found->end(),
                             [](const Member& a, const Member& b) { return a.key < b.key; });
            std::vector<Member> unique;
            for (auto& member : *found) {
                if (!unique.empty() && unique.back().key == member.key) {
                    unique.back() = std::move(member);
                } else {
                    unique.push_back(std::move(member));
                }
            }
            *found = std::move(unique);
        }
        return pos + 1;
    }

    size_t scanElements(size_t pos, std::vector<size_t>* found) const {
        pos = skipSpace(pos + 1);
        if (at(pos) == ']') return pos + 1;
        for (;;) {
            size_t start = skipSpace(pos);
            if ((pos = skipValue(start)) == NONE) return NONE;
            found->push_back(start);
            pos = skipSpace(pos);
            if (at(pos) == ']') return pos + 1;
            if (at(pos) != ',') return NONE;
            ++pos;
        }
    }

    // A member's key and its colon; the position of its value, or NONE.
    size_t skipKey(size_t pos) const {
        pos = skipSpace(pos);
        if (at(pos) != '"' || (pos = scanString(pos, nullptr)) == NONE) return NONE;
        pos = skipSpace(pos);
        return at(pos) == ':' ? pos + 1 : NONE;
    }

    size_t literal(size_t pos, std::string_view word) const {
        return m_size - pos >= word.size() && std::memcmp(m_text + pos, word.data(), word.size()) == 0
                   ? pos + word.size()
                   : NONE;
    }

    // -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?; its end, or NONE.
    size_t scanNumber(size_t pos) const {
        auto digit = [this](size_t at) { return at < m_size && m_text[at] >= '0' && m_text[at] <= '9'; };
        if (at(pos) == '-') ++pos;
        if (at(pos) == '0') {
            ++pos;
        } else if (digit(pos)) {
            while (digit(pos)) ++pos;
        } else {
            return NONE;
        }
        if (at(pos) == '.') {
            if (!digit(++pos)) return NONE;
            while (digit(pos)) ++pos;
        }
        if (at(pos) == 'e' || at(pos) == 'E') {
            ++pos;
            if (at(pos) == '+' || at(pos) == '-') ++pos;
            if (!digit(pos)) return NONE;
            while (digit(pos)) ++pos;
        }
        return pos;
    }

    // Four hex digits at `pos`, or -1.
    int hex4(size_t pos) const {
        if (pos > m_size || m_size - pos < 4) return -1;
        int value = 0;
        for (size_t i = pos; i < pos + 4; ++i) {
            char c = m_text[i];
            int digit = c >= '0' && c <= '9'   ? c - '0'
                        : c >= 'a' && c <= 'f' ? c - 'a' + 10
                        : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                               : -1;
            if (digit < 0) return -1;
            value = value * 16 + digit;
        }
        return value;
    }

    // The length of the well-formed UTF-8 sequence at `pos` (RFC 3629), or 0.
    size_t utf8Length(size_t pos) const {
        auto byte = [this](size_t at) { return at < m_size ? static_cast<unsigned char>(m_text[at]) : 0u; };
        auto tail = [&](size_t at) { return (byte(at) & 0xC0) == 0x80; };
        unsigned lead = byte(pos);
        if (lead >= 0xC2 && lead <= 0xDF) return tail(pos + 1) ? 2 : 0;
        if (lead >= 0xE0 && lead <= 0xEF) {
            unsigned second = byte(pos + 1);
            bool ok = lead == 0xE0 ? second >= 0xA0 && second <= 0xBF
                      : lead == 0xED ? second >= 0x80 && second <= 0x9F
                                     : tail(pos + 1);
            return ok && tail(pos + 2) ? 3 : 0;
        }
        if (lead >= 0xF0 && lead <= 0xF4) {
            unsigned second = byte(pos + 1);
            bool ok = lead == 0xF0 ? second >= 0x90 && second <= 0xBF
                      : lead == 0xF4 ? second >= 0x80 && second <= 0x8F
                                     : tail(pos + 1);
            return ok && tail(pos + 2) && tail(pos + 3) ? 4 : 0;
        }
        return 0;
    }

    static void appendUtf8(std::string& out, uint32_t code) {
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }

    // Checks the string at `pos` (its opening quote) and, with `out`, decodes it there. Its end, or NONE.
    size_t scanString(size_t pos, std::string* out) const {
        // Bytes a string's text holds as they are: printable ASCII other than the quote and the backslash.
        static constexpr auto PLAIN = [] {
            std::array<bool, 256> plain{};
            for (int byte = 0x20; byte < 0x80; ++byte) plain[byte] = byte != '"' && byte != '\\';
            return plain;
        }();
        ++pos;
        for (;;) {
            size_t run = pos;
            while (pos < m_size && PLAIN[static_cast<unsigned char>(m_text[pos])]) ++pos;
            if (out) out->append(m_text + run, pos - run);
            if (pos >= m_size) return NONE;
            auto byte = static_cast<unsigned char>(m_text[pos]);
            if (byte == '"') return pos + 1;
            if (byte < 0x20) return NONE;
            if (byte >= 0x80) {
                size_t length = utf8Length(pos);
                if (length == 0) return NONE;
                if (out) out->append(m_text + pos, length);
                pos += length;
                continue;
            }
            // An escape.
            char escaped = at(pos + 1);
            pos += 2;
            static constexpr char ESCAPES[] = "\"\\/bfnrt";
            static constexpr char DECODED[] = "\"\\/\b\f\n\r\t";
            const char* simple = escaped == '\0' ? nullptr : std::strchr(ESCAPES, escaped);
            if (simple) {
                if (out) *out += DECODED[simple - ESCAPES];
                continue;
            }
            if (escaped != 'u') return NONE;
            int code = hex4(pos);
            if (code < 0) return NONE;
            pos += 4;
            uint32_t point = static_cast<uint32_t>(code);
            if (code >= 0xD800 && code <= 0xDBFF) {
                // A high surrogate needs its low one.
                if (at(pos) != '\\' || at(pos + 1) != 'u') return NONE;
                int low = hex4(pos + 2);
                if (low < 0xDC00 || low > 0xDFFF) return NONE;
                pos += 6;
                point = 0x10000 + ((static_cast<uint32_t>(code) - 0xD800) << 10) + (static_cast<uint32_t>(low) - 0xDC00);
            } else if (code >= 0xDC00 && code <= 0xDFFF) {
                return NONE;
            }
            if (out) appendUtf8(*out, point);
        }
    }

    const char* m_text;
    size_t m_size;
};

// Turns the archive's values back into values, making each record once.
class ArchiveReader {
public:
    ArchiveReader(const ArchiveText& text, std::vector<size_t> objects)
        : m_text(text), m_objects(std::move(objects)), m_records(m_objects.size()) {}

    ArchiveValue read(size_t pos, int depth) {
        if (depth > MAX_DEPTH) throw ArchiveError("nested too deeply");
        switch (m_text.at(pos)) {
            case 'n': return ArchiveValue();
            case 't': return ArchiveValue(true);
            case 'f': return ArchiveValue(false);
            case '"': return ArchiveValue(m_text.string(pos));
            case '[': {
                std::vector<size_t> elements = m_text.elements(pos);
                ArchiveArray array;
                array.reserve(elements.size());
                for (size_t element : elements) array.push_back(read(element, depth + 1));
                return ArchiveValue(std::move(array));
            }
            case '{': return readTagged(pos, depth);
            default: {
                ArchiveText::Number number = m_text.number(pos);
                if (number.kind == ArchiveText::Number::REAL) return ArchiveValue(number.real);
                if (number.kind == ArchiveText::Number::SIGNED) return ArchiveValue(number.integer);
                if (number.natural > INT64_MAX) throw ArchiveError("integer out of range");
                return ArchiveValue(static_cast<int64_t>(number.natural));
            }
        }
    }

private:
    bool isNumber(size_t pos) const {
        char c = m_text.at(pos);
        return c == '-' || (c >= '0' && c <= '9');
    }

    ArchiveValue readTagged(size_t pos, int depth) {
        std::vector<ArchiveText::Member> members = m_text.members(pos);
        if (members.size() != 1) throw ArchiveError("malformed value");
        const std::string& tag = members.front().key;
        size_t body = members.front().value;
        char kind = m_text.at(body);
        if (tag == "$ref" && isNumber(body)) {
            ArchiveText::Number index = m_text.number(body);
            if (index.kind == ArchiveText::Number::UNSIGNED) return ArchiveValue(record(index.natural, depth));
        }
        if (tag == "$dict" && kind == '{') {
            ArchiveDictionary entries;
            for (const auto& member : m_text.members(body)) entries.emplace(member.key, read(member.value, depth + 1));
            return ArchiveValue(std::move(entries));
        }
        if (tag == "$date" && isNumber(body)) {
            ArchiveText::Number millis = m_text.number(body);
            if (millis.kind == ArchiveText::Number::SIGNED) return ArchiveValue(Date(millis.integer));
            if (millis.kind == ArchiveText::Number::UNSIGNED && millis.natural <= INT64_MAX) {
                return ArchiveValue(Date(static_cast<int64_t>(millis.natural)));
            }
        }
        if (tag == "$url" && kind == '"') {
            auto url = Url::parse(m_text.string(body));
            if (!url) throw ArchiveError("malformed URL");
            return ArchiveValue(std::move(*url));
        }
        if (tag == "$color" && kind == '[') {
            std::vector<size_t> components = m_text.elements(body);
            if (components.size() == 4) {
                // A component too large for a double reads as infinite, which no colour is.
                std::array<double, 4> rgba{};
                for (size_t i = 0; i < rgba.size(); ++i) {
                    if (!isNumber(components[i])) throw ArchiveError("malformed colour");
                    rgba[i] = m_text.number(components[i]).asDouble();
                    if (!std::isfinite(rgba[i])) throw ArchiveError("malformed colour");
                }
                return ArchiveValue(Color{rgba[0], rgba[1], rgba[2], rgba[3]});
            }
        }
        if (tag == "$data" && kind == '"') {
            auto bytes = detail::base64Decode(m_text.string(body));
            if (!bytes) throw ArchiveError("malformed bytes");
            return ArchiveValue(std::move(*bytes));
        }
        if (tag == "$double" && kind == '"') {
            std::string text = m_text.string(body);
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

        size_t stored = m_objects[index];
        if (m_text.at(stored) != '{') throw ArchiveError("malformed record");
        std::optional<size_t> classPos;
        std::optional<size_t> fieldsPos;
        for (const auto& member : m_text.members(stored)) {
            if (member.key == "$class") classPos = member.value;
            if (member.key == "fields") fieldsPos = member.value;
        }
        if (!classPos || m_text.at(*classPos) != '"' || !fieldsPos || m_text.at(*fieldsPos) != '{') {
            throw ArchiveError("malformed record");
        }
        std::string className = m_text.string(*classPos);
        ArchiveFactory factory = factoryFor(className);
        if (!factory) throw ArchiveError("unknown class " + className);
        ArchiveDictionary fields;
        for (const auto& member : m_text.members(*fieldsPos)) {
            fields.emplace_hint(fields.end(), member.key, read(member.value, depth + 1));
        }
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

    const ArchiveText& m_text;
    std::vector<size_t> m_objects;
    std::vector<Slot> m_records;
};

Data KeyedArchiver::archivedDataWithRootObject(const std::shared_ptr<Archivable>& root) {
    ArchiveWriter writer;
    std::string rootText;
    writer.write(rootText, ArchiveValue(root));
    // The members in key order, as the format's first writer put them.
    constexpr std::string_view HEAD = R"({"format":"tessel-keyed-archive","objects":[)";
    constexpr std::string_view ROOT = R"(],"root":)";
    constexpr std::string_view TAIL = R"(,"version":1})";
    static_assert(FORMAT_VERSION == 1);
    size_t size = HEAD.size() + ROOT.size() + rootText.size() + TAIL.size() + writer.records.size();
    for (const auto& record : writer.records) size += record.size();
    Data data;
    data.reserve(size);
    auto append = [&data](std::string_view text) { data.insert(data.end(), text.begin(), text.end()); };
    append(HEAD);
    for (size_t i = 0; i < writer.records.size(); ++i) {
        if (i > 0) data.push_back(',');
        append(writer.records[i]);
    }
    append(ROOT);
    append(rootText);
    append(TAIL);
    return data;
}

std::shared_ptr<Archivable> KeyedUnarchiver::unarchiveObjectWithData(const Data& data, std::string* error) {
    auto fail = [&](const std::string& why) -> std::shared_ptr<Archivable> {
        if (error) *error = why;
        return nullptr;
    };
    ArchiveText text(reinterpret_cast<const char*>(data.data()), data.size());
    std::vector<ArchiveText::Member> topLevel;
    std::vector<size_t> objects;
    if (!text.scanDocument(topLevel, objects)) return fail("keyed archive: not JSON");
    std::optional<size_t> format, version, root, objectsPos;
    for (const auto& member : topLevel) {
        if (member.key == "format") format = member.value;
        if (member.key == "version") version = member.value;
        if (member.key == "root") root = member.value;
        if (member.key == "objects") objectsPos = member.value;
    }
    size_t start = text.skipSpace(data.size() >= 3 && std::memcmp(data.data(), "\xEF\xBB\xBF", 3) == 0 ? 3 : 0);
    if (text.at(start) != '{' || !format || text.at(*format) != '"' || text.string(*format) != FORMAT_NAME) {
        return fail("keyed archive: not a keyed archive");
    }
    // Compared as nlohmann compares numbers: 1, 1.0 and 1e0 are all version 1.
    char versionStart = version ? text.at(*version) : '\0';
    if (!version || !(versionStart == '-' || (versionStart >= '0' && versionStart <= '9')) ||
        text.number(*version).asDouble() != FORMAT_VERSION) {
        return fail("keyed archive: unsupported version");
    }
    if (!root || !objectsPos || text.at(*objectsPos) != '[') return fail("keyed archive: incomplete");
    try {
        ArchiveReader reader(text, std::move(objects));
        ArchiveValue rootValue = reader.read(*root, 0);
        auto record = rootValue.asRecord<Archivable>();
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
