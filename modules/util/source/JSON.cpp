#include "util/JSON.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

#include "util/JSONWriter.h"

namespace util {
namespace {

// 2^63 as a double: the first value above the int64 range.
constexpr double TWO_POW_63 = 9223372036854775808.0;

int64_t saturatingTruncate(double value) {
    if (std::isnan(value)) return 0;
    if (value >= TWO_POW_63) return std::numeric_limits<int64_t>::max();
    if (value < -TWO_POW_63) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(value);
}

bool isNonEmptyContainer(const JSON& value) {
    switch (value.getType()) {
        case JSON::Type::Array: return !value.getArray().empty();
        case JSON::Type::Object: return !value.getMembers().empty();
        default: return false;
    }
}

// The first member whose key is not below `key`.
template <class Iterator>
Iterator lowerBound(Iterator begin, Iterator end, std::string_view key) {
    return std::lower_bound(begin, end, key, [](const JSON::Member& member, std::string_view k) {
        return member.first.compare(k) < 0;
    });
}

} // namespace

JSON::ParseError::ParseError(std::string reason, int line, std::string excerpt, size_t position)
    : JSONException(lang::Format("Parsing JSON failed!\nReason: {0}\nInput: \"{2}\" on line {1}", reason,
                                 std::to_string(line), excerpt)),
      m_line(line),
      m_reason(std::move(reason)),
      m_excerpt(std::move(excerpt)),
      m_position(position) {}

JSON::JSON(const JSON& other) : m_type(Type::Null) {
    copyFrom(other);
}

JSON::JSON(const std::string& text) : m_string(text), m_type(Type::String) {}
JSON::JSON(std::string&& text) noexcept : m_string(std::move(text)), m_type(Type::String) {}
JSON::JSON(const char* text) : m_string(text), m_type(Type::String) {}
JSON::JSON(const std::vector<JSON>& elements) : m_array(elements), m_type(Type::Array) {}
JSON::JSON(std::vector<JSON>&& elements) noexcept : m_array(std::move(elements)), m_type(Type::Array) {}
JSON::JSON(Members&& members) noexcept : m_members(std::move(members)), m_type(Type::Object) {}
JSON::JSON(const std::map<std::string, std::string>& entries) : m_members(), m_type(Type::Object) {
    try {
        m_members.reserve(entries.size());
        for (const auto& [key, text] : entries) insert(m_members.end(), key, JSON(text));
    } catch (...) {
        destroy();
        throw;
    }
}
JSON::JSON(NumberValue number) noexcept : m_number(number), m_type(Type::Number) {}
JSON::JSON(bool flag) noexcept : m_bool(flag), m_type(Type::Bool) {}
JSON::JSON(int value) noexcept : JSON(static_cast<int64_t>(value)) {}
JSON::JSON(int64_t value) noexcept : m_number{value, static_cast<double>(value)}, m_type(Type::Number) {}
JSON::JSON(double value) noexcept : m_number{saturatingTruncate(value), value}, m_type(Type::Number) {}

void JSON::destroyPayload() noexcept {
    // Destruction recurses once per level up to this depth; deeper containers are emptied
    // iteratively first.
    constexpr int MAX_RECURSIVE_DEPTH = 64;
    static thread_local int depth = 0;
    switch (m_type) {
        case Type::String: m_string.~basic_string(); break;
        case Type::Array:
        case Type::Object:
            if (depth >= MAX_RECURSIVE_DEPTH) releaseNested();
            ++depth;
            if (m_type == Type::Array)
                m_array.~vector();
            else
                m_members.~vector();
            --depth;
            break;
        default: break;
    }
}

void JSON::releaseNested() noexcept {
    // Moves every non-empty child container to a list, then empties each listed value the same
    // way before destroying it, so that no destruction below here finds a nested container.
    std::vector<JSON> pending;
    auto collect = [&pending](JSON& value) {
        if (value.m_type == Type::Array) {
            for (JSON& element : value.m_array)
                if (isNonEmptyContainer(element)) pending.push_back(std::move(element));
        } else if (value.m_type == Type::Object) {
            for (Member& member : value.m_members)
                if (isNonEmptyContainer(member.second)) pending.push_back(std::move(member.second));
        }
    };
    try {
        collect(*this);
        while (!pending.empty()) {
            JSON value(std::move(pending.back()));
            pending.pop_back();
            collect(value);
        }
    } catch (const std::bad_alloc&) {
        // No memory for the list: what is left is destroyed recursively.
    }
}

void JSON::copyShallow(const JSON& other) {
    switch (other.m_type) {
        case Type::Null: break;
        case Type::Bool: m_bool = other.m_bool; break;
        case Type::Number: m_number = other.m_number; break;
        case Type::String: ::new (&m_string) std::string(other.m_string); break;
        case Type::Array:
            ::new (&m_array) std::vector<JSON>();
            m_type = Type::Array;
            m_array.reserve(other.m_array.size());
            break;
        case Type::Object:
            ::new (&m_members) Members();
            m_type = Type::Object;
            m_members.reserve(other.m_members.size());
            break;
    }
    m_type = other.m_type;
}

void JSON::copyFrom(const JSON& other) {
    copyShallow(other);
    if (!isNonEmptyContainer(other)) return;
    // Containers are reserved at their final size, so the targets on the list stay in place.
    std::vector<std::pair<const JSON*, JSON*>> pending{{&other, this}};
    try {
        while (!pending.empty()) {
            auto [source, target] = pending.back();
            pending.pop_back();
            if (source->m_type == Type::Array) {
                for (const JSON& element : source->m_array) {
                    JSON& copy = target->m_array.emplace_back();
                    copy.copyShallow(element);
                    if (isNonEmptyContainer(element)) pending.emplace_back(&element, &copy);
                }
            } else {
                for (const Member& member : source->m_members) {
                    Member& copy = target->m_members.emplace_back(member.first, JSON());
                    copy.second.copyShallow(member.second);
                    if (isNonEmptyContainer(member.second))
                        pending.emplace_back(&member.second, &copy.second);
                }
            }
        }
    } catch (...) {
        destroy();
        throw;
    }
}

const char* JSON::getTypeName(Type type) {
    switch (type) {
        case Type::Null: return "Null";
        case Type::Bool: return "Bool";
        case Type::Number: return "Number";
        case Type::String: return "String";
        case Type::Array: return "Array";
        case Type::Object: return "Object";
    }
    return "(invalid)";
}

void JSON::throwBadType(Type expected) const {
    throw BadType(lang::Format("Expected type: {0}, got: {1}", getTypeName(expected), getTypeName(m_type)));
}

void JSON::checkType(Type type) const {
    if (m_type != type) throwBadType(type);
}

const JSON* JSON::find(std::string_view key) const noexcept {
    if (m_type != Type::Object) return nullptr;
    auto it = lowerBound(m_members.begin(), m_members.end(), key);
    return it != m_members.end() && it->first == key ? &it->second : nullptr;
}

JSON* JSON::find(std::string_view key) noexcept {
    return const_cast<JSON*>(static_cast<const JSON*>(this)->find(key));
}

const JSON* JSON::findMemberOfType(std::string_view key, Type type) const noexcept {
    const JSON* value = find(key);
    return value && value->m_type == type ? value : nullptr;
}

JSON::Members::const_iterator JSON::findMember(std::string_view key) const {
    checkType(Type::Object);
    auto it = lowerBound(m_members.begin(), m_members.end(), key);
    return it != m_members.end() && it->first == key ? it : m_members.end();
}

JSON::Members::iterator JSON::findMember(std::string_view key) {
    checkType(Type::Object);
    auto it = lowerBound(m_members.begin(), m_members.end(), key);
    return it != m_members.end() && it->first == key ? it : m_members.end();
}

JSON& JSON::operator[](std::string_view key) {
    if (m_type == Type::Null) {
        ::new (&m_members) Members();
        m_type = Type::Object;
    }
    checkType(Type::Object);
    auto it = lowerBound(m_members.begin(), m_members.end(), key);
    if (it == m_members.end() || it->first != key) it = m_members.emplace(it, std::string(key), JSON());
    return it->second;
}

const JSON& JSON::at(std::string_view key) const {
    auto it = findMember(key);
    if (it == m_members.end()) throw KeyNotFound(lang::Format("Key \"{0}\" not found", key));
    return it->second;
}

JSON& JSON::at(std::string_view key) {
    return const_cast<JSON&>(static_cast<const JSON*>(this)->at(key));
}

std::pair<JSON::Members::iterator, bool> JSON::insert(std::string key, JSON value) {
    checkType(Type::Object);
    // Members often arrive in order: appending needs no search.
    if (m_members.empty() || m_members.back().first < key) {
        m_members.emplace_back(std::move(key), std::move(value));
        return {m_members.end() - 1, true};
    }
    auto it = lowerBound(m_members.begin(), m_members.end(), key);
    if (it != m_members.end() && it->first == key) return {it, false};
    return {m_members.emplace(it, std::move(key), std::move(value)), true};
}

std::pair<JSON::Members::iterator, bool> JSON::insert(Members::const_iterator hint, std::string key,
                                                      JSON value) {
    checkType(Type::Object);
    const bool afterPrevious = hint == m_members.begin() || (hint - 1)->first < key;
    const bool beforeNext = hint == m_members.end() || key < hint->first;
    if (afterPrevious && beforeNext) return {m_members.emplace(hint, std::move(key), std::move(value)), true};
    return insert(std::move(key), std::move(value));
}

bool JSON::getBool() const {
    checkType(Type::Bool);
    return m_bool;
}
const JSON::NumberValue& JSON::getNumber() const {
    checkType(Type::Number);
    return m_number;
}
const std::string& JSON::getString() const {
    checkType(Type::String);
    return m_string;
}
std::string& JSON::getString() {
    checkType(Type::String);
    return m_string;
}
const std::vector<JSON>& JSON::getArray() const {
    checkType(Type::Array);
    return m_array;
}
std::vector<JSON>& JSON::getArray() {
    checkType(Type::Array);
    return m_array;
}
const JSON::Members& JSON::getMembers() const {
    checkType(Type::Object);
    return m_members;
}
JSON::Members& JSON::getMembers() {
    checkType(Type::Object);
    return m_members;
}

template <>
int64_t JSON::getNumberMember<int64_t>(std::string_view key) const {
    return at(key).getNumber().integer;
}
template <>
int32_t JSON::getNumberMember<int32_t>(std::string_view key) const {
    return static_cast<int32_t>(at(key).getNumber().integer);
}
template <>
double JSON::getNumberMember<double>(std::string_view key) const {
    return at(key).getNumber().value;
}

std::string JSON::toString(bool pretty) const {
    JSONWriter writer(pretty);
    accept(std::string(), writer);
    return std::move(writer).getResult();
}

void JSON::accept(const std::string& key, detail::JsonVisitor& visitor) const {
    static const std::string NO_KEY;
    // One frame per open container: the container and the next child to walk.
    struct Frame {
        const JSON* container;
        size_t next;
    };
    std::vector<Frame> open;
    auto walk = [&](const std::string& name, const JSON& value) {
        switch (value.m_type) {
            case Type::Null: visitor.visit(name); break;
            case Type::Bool: visitor.visit(name, value.m_bool); break;
            case Type::Number: visitor.visit(name, value.m_number.value, value.m_number.integer); break;
            case Type::String: visitor.visit(name, value.m_string); break;
            case Type::Array:
                visitor.beginArray(name);
                open.push_back({&value, 0});
                break;
            case Type::Object:
                visitor.beginObject(name);
                open.push_back({&value, 0});
                break;
        }
    };
    walk(key, *this);
    while (!open.empty()) {
        Frame& top = open.back();
        const JSON& container = *top.container;
        if (container.m_type == Type::Array) {
            if (top.next == container.m_array.size()) {
                open.pop_back();
                visitor.endArray();
            } else {
                walk(NO_KEY, container.m_array[top.next++]);
            }
        } else {
            if (top.next == container.m_members.size()) {
                open.pop_back();
                visitor.endObject();
            } else {
                const Member& member = container.m_members[top.next++];
                walk(member.first, member.second);
            }
        }
    }
}

} // namespace util
