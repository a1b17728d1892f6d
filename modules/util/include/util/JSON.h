#pragma once

#include <cstdint>
#include <map>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lang/Exception.h"

namespace util {

namespace detail {
class JsonVisitor;
}

// A JSON value that owns its payload outright: copies are deep, nothing is shared. Object members
// stay sorted by key in byte order (unsigned bytes, a prefix first), unique. Copying and walking
// use explicit stacks and destroying recurses a bounded number of levels, so any depth is safe.
// One thread at a time per value.
class JSON {
public:
    enum class Type : uint8_t { Null = 0, Bool = 1, Number = 2, String = 3, Array = 4, Object = 5 };

    // The two readings of a Number, set together when it is made.
    struct NumberValue {
        int64_t integer = 0;
        double value = 0;
    };
    using Member = std::pair<std::string, JSON>;
    using Members = std::vector<Member>;

    class JSONException : public lang::Exception {
    public:
        using lang::Exception::Exception;
    };
    // "Expected type: {0}, got: {1}".
    class BadType : public JSONException {
    public:
        using JSONException::JSONException;
    };
    // "Key \"{0}\" not found".
    class KeyNotFound : public JSONException {
    public:
        using JSONException::JSONException;
    };
    // A fault in JSON text: the reason, the 1-based line and up to 80 bytes of the input from the
    // fault to the end of its line ("EOF" at the end of the text).
    class ParseError : public JSONException {
    public:
        // `position`: the byte offset in the text where the error was found.
        ParseError(std::string reason, int line, std::string excerpt, size_t position = 0);

        int getLine() const { return m_line; }
        size_t getPosition() const { return m_position; }
        const std::string& getReason() const { return m_reason; }
        const std::string& getExcerpt() const { return m_excerpt; }

    private:
        int m_line;
        std::string m_reason;
        std::string m_excerpt;
        size_t m_position;
    };

    JSON() noexcept : m_type(Type::Null) {}
    JSON(const JSON& other);
    // Leaves `other` an empty value of its type (an empty String, Array or Object).
    JSON(JSON&& other) noexcept : m_type(Type::Null) { moveFrom(other); }
    ~JSON() { destroy(); }

    JSON(const std::string& text);
    JSON(std::string&& text) noexcept;
    JSON(const char* text); // a String, never a Bool
    JSON(const std::vector<JSON>& elements);
    JSON(std::vector<JSON>&& elements) noexcept;
    // An Object taking `members` as they are: the caller keeps them sorted and unique.
    JSON(Members&& members) noexcept;
    // An Object with one String member per entry, in the map's order.
    JSON(const std::map<std::string, std::string>& entries);
    JSON(NumberValue number) noexcept;
    JSON(bool flag) noexcept;
    JSON(int value) noexcept;
    JSON(int64_t value) noexcept;
    // The integer reading is `value` truncated toward zero, saturated to the int64 range; NaN gives 0.
    JSON(double value) noexcept;

    // Swaps with the argument, which takes the old payload with it.
    JSON& operator=(JSON other) noexcept {
        swap(other);
        return *this;
    }
    void swap(JSON& other) noexcept;

    Type getType() const { return m_type; }
    // "Null" ... "Object", or "(invalid)" for a tag outside the enumeration.
    static const char* getTypeName(Type type);
    // Throws BadType unless this value is of `type`.
    void checkType(Type type) const;

    // True only for an Object with a member `key`. Never throws.
    bool has(std::string_view key) const noexcept { return find(key) != nullptr; }
    // The member's value, or null when this is not an Object or has no such member. Never throws.
    const JSON* find(std::string_view key) const noexcept;
    JSON* find(std::string_view key) noexcept;
    // find(), further requiring the value to be of `type`.
    const JSON* findMemberOfType(std::string_view key, Type type) const noexcept;
    // The member's position by binary search, or the end of the member list. Throws BadType
    // unless this is an Object.
    Members::const_iterator findMember(std::string_view key) const;
    Members::iterator findMember(std::string_view key);

    // The member's value, inserting a Null member when absent. Null first becomes an empty
    // Object; any other type but Object throws BadType.
    JSON& operator[](std::string_view key);
    // The member's value. Throws BadType unless this is an Object, KeyNotFound when absent.
    const JSON& at(std::string_view key) const;
    JSON& at(std::string_view key);

    // Inserts at the key's sorted place unless the key is present; returns the member's position
    // and whether it was inserted. Throws BadType unless this is an Object.
    std::pair<Members::iterator, bool> insert(std::string key, JSON value);
    // As insert(), trying `hint` (the position the member would take) before searching.
    std::pair<Members::iterator, bool> insert(Members::const_iterator hint, std::string key, JSON value);

    // The payloads; each throws BadType when this value is of another type.
    bool getBool() const;
    const NumberValue& getNumber() const;
    const std::string& getString() const;
    std::string& getString();
    const std::vector<JSON>& getArray() const;
    std::vector<JSON>& getArray();
    const Members& getMembers() const;
    Members& getMembers();

    // at(key), then the Bool's flag.
    bool getBool(std::string_view key) const { return at(key).getBool(); }
    // at(key), then the Number: int64_t gives its integer reading, int32_t the low 32 bits of
    // it, double its double reading.
    template <class T>
    T getNumberMember(std::string_view key) const;

    // The text of this value through JSONWriter; every caller writes compact text.
    std::string toString(bool pretty = false) const;
    // The value read from JSON text. Throws ParseError.
    static JSON parse(const std::string& text);
    static JSON parse(const char* begin, const char* end);

    // Walks this value into `visitor` under `key`; elements get empty keys, members their own.
    void accept(const std::string& key, detail::JsonVisitor& visitor) const;

private:
    class Parser;

    // Destroys the payload and leaves Null.
    void destroy() noexcept {
        if (m_type >= Type::String) destroyPayload();
        m_type = Type::Null;
    }
    void destroyPayload() noexcept;
    // Makes this Null value take `other`'s payload, leaving `other` empty of its type.
    void moveFrom(JSON& other) noexcept;
    // Empties nested containers one at a time, so that destroying a deep value does not recurse.
    void releaseNested() noexcept;
    // Makes this Null value a copy of `other`, with containers reserved but left empty.
    void copyShallow(const JSON& other);
    void copyFrom(const JSON& other);
    [[noreturn]] void throwBadType(Type expected) const;

    union {
        bool m_bool;
        NumberValue m_number;
        std::string m_string;
        std::vector<JSON> m_array;
        Members m_members;
    };
    Type m_type;
};

template <>
int64_t JSON::getNumberMember<int64_t>(std::string_view key) const;
template <>
int32_t JSON::getNumberMember<int32_t>(std::string_view key) const;
template <>
double JSON::getNumberMember<double>(std::string_view key) const;

inline void JSON::moveFrom(JSON& other) noexcept {
    switch (other.m_type) {
        case Type::Null: break;
        case Type::Bool: m_bool = other.m_bool; break;
        case Type::Number: m_number = other.m_number; break;
        case Type::String:
            ::new (&m_string) std::string(std::move(other.m_string));
            other.m_string.clear();
            break;
        case Type::Array: ::new (&m_array) std::vector<JSON>(std::move(other.m_array)); break;
        case Type::Object: ::new (&m_members) Members(std::move(other.m_members)); break;
    }
    m_type = other.m_type;
}

inline void JSON::swap(JSON& other) noexcept {
    if (this == &other) return;
    if (m_type == other.m_type) {
        switch (m_type) {
            case Type::Null: break;
            case Type::Bool: std::swap(m_bool, other.m_bool); break;
            case Type::Number: std::swap(m_number, other.m_number); break;
            case Type::String: m_string.swap(other.m_string); break;
            case Type::Array: m_array.swap(other.m_array); break;
            case Type::Object: m_members.swap(other.m_members); break;
        }
        return;
    }
    // With a Null on one side (assigning to a fresh value, shifting a new member into place), a
    // swap is one move.
    if (m_type == Type::Null) {
        moveFrom(other);
        other.destroy();
        return;
    }
    if (other.m_type == Type::Null) {
        other.moveFrom(*this);
        destroy();
        return;
    }
    JSON held(std::move(other));
    other.destroy();
    other.moveFrom(*this);
    destroy();
    moveFrom(held);
}

inline void swap(JSON& a, JSON& b) noexcept {
    a.swap(b);
}

} // namespace util
