#include <locale.h>
#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <unordered_set>

#include "ByteBlock.h"
#include "Hex.h"
#include "util/JSON.h"

namespace util {
namespace {

// Input from the network must not choose how deep the walk of a value goes: parsing refuses
// more containers open at once than this.
constexpr size_t MAX_DEPTH = 512;
// An error's excerpt of the input is at most this long.
constexpr size_t EXCERPT_BYTES = 80;
// Pass 1 reserves one element count per this many bytes of input.
constexpr size_t BYTES_PER_COUNT = 18;
// The widest integer tokens read as integers: 19 digits up to INT64_MAX, or "-" and 19 digits up
// to the magnitude of INT64_MIN.
constexpr char INT64_MAX_DIGITS[] = "9223372036854775807";
constexpr char INT64_MIN_DIGITS[] = "9223372036854775808";
constexpr size_t INT64_DIGITS = 19;
constexpr size_t ALWAYS_INTEGER_CHARS = 18;

// An Object takes out-of-order names at their sorted place up to this many members; a larger
// one collects them in arrival order and is sorted when it closes, so that no input can make
// every insertion shift thousands of members.
constexpr size_t SORTED_INSERT_LIMIT = 32;

// The bytes that pass 1 looks at.
constexpr auto STRUCTURAL = [] {
    std::array<bool, 256> table{};
    for (const unsigned char c : {'"', '[', ']', '{', '}', ','}) table[c] = true;
    return table;
}();

enum class State { START, AFTER_OPEN, AFTER_COMMA, AFTER_VALUE };

bool isWhitespace(char c) {
    return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

// Ends a number token. ':' is included so that a number used as a member name reports the
// missing name rather than a malformed number.
bool endsNumber(char c) {
    return isWhitespace(c) || c == ',' || c == ']' || c == '}' || c == ':';
}

// The C locale, so that a process locale with another decimal separator changes nothing.
locale_t cLocale() {
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    return locale;
}

// The first double quote or backslash in [p, end), or `end`.
const char* findQuoteOrBackslash(const char* p, const char* end) {
    constexpr auto BLOCK_BYTES = static_cast<std::ptrdiff_t>(sizeof(detail::ByteBlock));
    for (; end - p >= BLOCK_BYTES; p += BLOCK_BYTES) {
        const detail::ByteBlock block = detail::loadBlock(p);
        const int lane = detail::firstSetLane((block == '"') | (block == '\\'));
        if (lane >= 0) return p + lane;
    }
    while (p < end && *p != '"' && *p != '\\') ++p;
    return p;
}

} // namespace

// Reads one text into a JSON value: pass 1 counts the elements of every container, pass 2 builds
// the value with each container reserved at its size. One parse, one thread.
class JSON::Parser {
    // The positions of an Object's members, told apart by their names.
    struct NameHash {
        const Members* members;
        size_t operator()(uint32_t i) const { return std::hash<std::string>()((*members)[i].first); }
    };
    struct NameEqual {
        const Members* members;
        bool operator()(uint32_t a, uint32_t b) const { return (*members)[a].first == (*members)[b].first; }
    };
    using NameSet = std::unordered_set<uint32_t, NameHash, NameEqual>;

    struct OpenContainer {
        JSON* container;
        // Set once a large Object receives a name out of order: its members then stay in
        // arrival order until it closes.
        std::unique_ptr<NameSet> names;
    };

public:
    Parser(const char* begin, const char* end) : m_begin(begin), m_end(end) {}

    JSON parse() {
        const char* p = skipWhitespace(m_begin);
        if (p == m_end) fail("Unexpected EOF", p);
        if (*p != '[' && *p != '{') {
            JSON value;
            p = skipWhitespace(readScalar(p, value));
            if (p != m_end) fail("Expected EOF", p);
            return value;
        }
        countElements(p);
        return build(p);
    }

private:
    [[noreturn]] void fail(const char* reason, const char* at) const {
        int line = 1;
        for (const char* q = m_begin; q < at; ++q) line += *q == '\n';
        std::string excerpt = "EOF";
        if (at < m_end) {
            const char* stop = at;
            while (stop < m_end && stop - at < static_cast<std::ptrdiff_t>(EXCERPT_BYTES) && *stop != '\n' &&
                   *stop != '\r')
                ++stop;
            excerpt.assign(at, stop);
        }
        throw JSON::ParseError(reason, line, std::move(excerpt), static_cast<size_t>(at - m_begin));
    }

    const char* skipWhitespace(const char* p) const {
        while (p < m_end && isWhitespace(*p)) ++p;
        return p;
    }

    // The closing quote of the string opening at `quote`: the first quote not escaped by a
    // backslash (which escapes the one character after it).
    const char* findClosingQuote(const char* quote) const {
        const char* p = quote + 1;
        for (;;) {
            p = findQuoteOrBackslash(p, m_end);
            if (p == m_end) fail("Unterminated string", quote);
            if (*p == '"') return p;
            p += 2;
            if (p >= m_end) fail("Unterminated string", quote);
        }
    }

    // Pass 1: the number of elements or members of every container, in opening order (one more
    // than its commas), so that pass 2 reserves each at its exact size.
    void countElements(const char* p) {
        m_counts.reserve(static_cast<size_t>(m_end - p) / BYTES_PER_COUNT + 1);
        // Indices in m_counts of the open containers, up to the depth that pass 2 accepts.
        uint32_t open[MAX_DEPTH];
        size_t depth = 0;
        size_t tooDeep = 0;
        for (; p < m_end; ++p) {
            while (!STRUCTURAL[static_cast<unsigned char>(*p)])
                if (++p == m_end) fail("Unexpected EOF", m_end);
            switch (*p) {
                case '"': p = findClosingQuote(p); break;
                case '[':
                case '{':
                    if (depth == MAX_DEPTH || tooDeep > 0) {
                        ++tooDeep;
                    } else {
                        open[depth++] = static_cast<uint32_t>(m_counts.size());
                        m_counts.push_back(1);
                    }
                    break;
                case ',':
                    if (tooDeep == 0) ++m_counts[open[depth - 1]];
                    break;
                default: // ']' or '}'
                    if (tooDeep > 0) {
                        --tooDeep;
                    } else if (--depth == 0) {
                        return;
                    }
                    break;
            }
        }
        fail("Unexpected EOF", m_end);
    }

    // Pass 2: builds the value from the outermost bracket at `p`. Values are made in place: an
    // element is appended to its Array, a member name is placed at its sorted position at once
    // and its value filled in there.
    JSON build(const char* p) {
        JSON root;
        std::vector<OpenContainer> open;
        JSON* member = nullptr; // the value of a member whose name was read, until it is filled
        bool duplicate = false; // that name was present already
        State state = State::START;
        size_t nextCount = 0;

        // Where the next value of the innermost container goes.
        auto slot = [&](const char* at) -> JSON& {
            JSON& container = *open.back().container;
            if (container.m_type == Type::Array) return container.m_array.emplace_back();
            if (member == nullptr) fail("Value missing key", at);
            if (duplicate) fail("Duplicate key in JSON object", at);
            return *std::exchange(member, nullptr);
        };

        for (;;) {
            p = skipWhitespace(p);
            if (state == State::AFTER_VALUE && open.empty()) {
                if (p != m_end) fail("Expecting EOF", p);
                return root;
            }
            if (p == m_end) fail("Unexpected EOF", p);
            const char* token = p;
            switch (*p) {
                case ',':
                    if (state != State::AFTER_VALUE) fail("Unexpected delimiter ','", p);
                    state = State::AFTER_COMMA;
                    ++p;
                    break;
                case '"':
                    if (open.back().container->m_type == Type::Object && member == nullptr) {
                        p = readName(p, open.back(), member, duplicate);
                        if (state == State::AFTER_VALUE) fail("Expected ','", token);
                        p = skipWhitespace(p);
                        if (p == m_end || *p != ':') fail("Expected ':'", p);
                        ++p;
                    } else if (state != State::AFTER_VALUE && (member == nullptr || !duplicate)) {
                        // The value's place is known before it is read: read it there.
                        JSON& target = slot(token);
                        ::new (&target.m_string) std::string();
                        target.m_type = Type::String;
                        p = readString(p, target.m_string);
                        state = State::AFTER_VALUE;
                    } else {
                        std::string text;
                        p = readString(p, text);
                        if (state == State::AFTER_VALUE) fail("Expected ','", token);
                        slot(token); // refuses the duplicate name
                    }
                    break;
                case '[':
                case '{': {
                    if (state == State::AFTER_VALUE) fail("Expected ','", p);
                    if (open.size() == MAX_DEPTH) fail("Nesting too deep", p);
                    const size_t count = nextCount < m_counts.size() ? m_counts[nextCount] : 0;
                    ++nextCount;
                    JSON& target = open.empty() ? root : slot(p);
                    if (*p == '[') {
                        ::new (&target.m_array) std::vector<JSON>();
                        target.m_type = Type::Array;
                        target.m_array.reserve(count);
                    } else {
                        ::new (&target.m_members) Members();
                        target.m_type = Type::Object;
                        target.m_members.reserve(count);
                    }
                    open.push_back({&target, nullptr});
                    state = State::AFTER_OPEN;
                    ++p;
                    break;
                }
                case ']':
                case '}': {
                    if (state == State::AFTER_COMMA || member != nullptr) fail("Unexpected closing brace", p);
                    const Type kind = *p == ']' ? Type::Array : Type::Object;
                    OpenContainer& top = open.back();
                    if (top.container->m_type != kind) fail("Mismatched closing brace/bracket", p);
                    if (top.names) sortMembers(top.container->m_members);
                    open.pop_back();
                    state = State::AFTER_VALUE;
                    ++p;
                    break;
                }
                default: {
                    JSON value;
                    p = readScalar(p, value);
                    if (state == State::AFTER_VALUE) fail("Expected ','", token);
                    slot(token).moveFrom(value);
                    state = State::AFTER_VALUE;
                    break;
                }
            }
        }
    }

    // Reads the member name at `quote` into a new member of the Object `top` and points `member`
    // at its value; `duplicate` tells whether the name was present already (the new member then
    // stays last, to be refused when its value comes).
    const char* readName(const char* quote, OpenContainer& top, JSON*& member, bool& duplicate) const {
        Members& members = top.container->m_members;
        std::string& name = members.emplace_back().first;
        const char* p = readString(quote, name);
        const auto last = members.end() - 1;
        const auto index = static_cast<uint32_t>(members.size() - 1);
        member = &last->second;
        duplicate = false;
        if (top.names) {
            duplicate = !top.names->insert(index).second;
        } else if (last != members.begin() && (last - 1)->first.compare(name) >= 0) {
            const auto place = std::lower_bound(
                members.begin(), last, name,
                [](const Member& m, const std::string& k) { return m.first.compare(k) < 0; });
            if (place->first == name) {
                duplicate = true;
            } else if (members.size() <= SORTED_INSERT_LIMIT) {
                std::rotate(place, last, members.end());
                member = &place->second;
            } else {
                top.names =
                    std::make_unique<NameSet>(members.size() * 2, NameHash{&members}, NameEqual{&members});
                for (uint32_t i = 0; i <= index; ++i) top.names->insert(i);
            }
        }
        return p;
    }

    static void sortMembers(Members& members) {
        std::sort(members.begin(), members.end(),
                  [](const Member& a, const Member& b) { return a.first.compare(b.first) < 0; });
    }

    // Reads a string, number or literal at `p` into `value`; returns the position after it.
    const char* readScalar(const char* p, JSON& value) const {
        switch (*p) {
            case '"':
                ::new (&value.m_string) std::string();
                value.m_type = Type::String;
                return readString(p, value.m_string);
            case 't': return readLiteral(p, "true", 4, JSON(true), value);
            case 'f': return readLiteral(p, "false", 5, JSON(false), value);
            case 'n': return readLiteral(p, "null", 4, JSON(), value);
            default:
                if (*p == '-' || (*p >= '0' && *p <= '9')) return readNumber(p, value);
                fail("Unexpected character", p);
        }
    }

    const char* readLiteral(const char* p, const char* word, size_t length, JSON literal, JSON& value) const {
        if (static_cast<size_t>(m_end - p) < length) fail("Unknown identifier", p);
        for (size_t i = 1; i < length; ++i)
            if (p[i] != word[i]) fail("Unknown identifier", p);
        value.moveFrom(literal);
        return p + length;
    }

    // Reads the string whose opening quote is at `quote` into `text`; returns the position after
    // its closing quote.
    const char* readString(const char* quote, std::string& text) const {
        const char* first = quote + 1;
        const char* stop = findQuoteOrBackslash(first, m_end);
        if (stop == m_end) fail("Unterminated string", quote);
        if (*stop == '"') {
            text.assign(first, stop);
            return stop + 1;
        }
        const char* close = findClosingQuote(quote);
        text.reserve(static_cast<size_t>(close - first));
        const char* p = first;
        for (const char* backslash = stop; backslash != nullptr;) {
            text.append(p, backslash);
            p = decodeEscape(backslash, close, text);
            backslash = static_cast<const char*>(std::memchr(p, '\\', static_cast<size_t>(close - p)));
        }
        text.append(p, close);
        return close + 1;
    }

    // Appends the escape at `backslash` to `text`; returns the position after it.
    const char* decodeEscape(const char* backslash, const char* close, std::string& text) const {
        const char c = backslash[1];
        switch (c) {
            case '"':
            case '/':
            case '\\': text += c; return backslash + 2;
            case 'b': text += '\b'; return backslash + 2;
            case 'f': text += '\f'; return backslash + 2;
            case 'n': text += '\n'; return backslash + 2;
            case 'r': text += '\r'; return backslash + 2;
            case 't': text += '\t'; return backslash + 2;
            case 'u': break;
            default: fail("Invalid escape sequence", backslash);
        }
        const char* digits = backslash + 2;
        if (close - digits < 4) fail("Truncated escape sequence", backslash);
        unsigned unit = 0;
        for (int i = 0; i < 4; ++i) {
            const int digit = detail::hexDigitValue(digits[i]);
            if (digit < 0) fail("Bad unicode codepoint", backslash);
            unit = unit << 4 | static_cast<unsigned>(digit);
        }
        // Each unit on its own, surrogates included, as one to three UTF-8 bytes.
        if (unit < 0x80) {
            text += static_cast<char>(unit);
        } else if (unit < 0x800) {
            const char bytes[] = {static_cast<char>(0xC0 | unit >> 6),
                                  static_cast<char>(0x80 | (unit & 0x3F))};
            text.append(bytes, 2);
        } else {
            const char bytes[] = {static_cast<char>(0xE0 | unit >> 12),
                                  static_cast<char>(0x80 | (unit >> 6 & 0x3F)),
                                  static_cast<char>(0x80 | (unit & 0x3F))};
            text.append(bytes, 3);
        }
        return digits + 4;
    }

    const char* readNumber(const char* p, JSON& value) const {
        const char* end = p;
        while (end < m_end && !endsNumber(*end)) ++end;
        const size_t length = static_cast<size_t>(end - p);
        bool floating = false;
        for (const char* q = p + 1; q < end; ++q) floating |= *q == '.' || *q == 'e' || *q == 'E';
        if (!floating && length > ALWAYS_INTEGER_CHARS) {
            if (length == INT64_DIGITS && *p != '-') {
                floating = std::memcmp(p, INT64_MAX_DIGITS, INT64_DIGITS) > 0;
            } else if (length == INT64_DIGITS + 1 && *p == '-') {
                floating = std::memcmp(p + 1, INT64_MIN_DIGITS, INT64_DIGITS) > 0;
            } else {
                floating = true;
            }
        }
        if (floating) {
            JSON number(readDouble(p, end));
            value.moveFrom(number);
            return end;
        }
        const bool negative = *p == '-';
        uint64_t magnitude = 0;
        for (const char* q = p + negative; q < end; ++q) {
            if (*q < '0' || *q > '9') fail("Bad integer number", p);
            magnitude = magnitude * 10 + static_cast<uint64_t>(*q - '0');
        }
        const auto integer = static_cast<int64_t>(negative ? 0 - magnitude : magnitude);
        value.m_number = {integer, static_cast<double>(integer)};
        value.m_type = Type::Number;
        return end;
    }

    // The token [p, end) as strtod reads it in the C locale, which must take all of it.
    double readDouble(const char* p, const char* end) const {
        double result = 0;
        const auto [stop, error] = std::from_chars(p, end, result);
        if (error == std::errc() && stop == end) return result;
        // Hexadecimal forms and out-of-range values: strtod decides.
        const std::string token(p, end);
        char* parsed = nullptr;
        const locale_t locale = cLocale();
        result = locale ? strtod_l(token.c_str(), &parsed, locale) : std::strtod(token.c_str(), &parsed);
        if (parsed != token.c_str() + token.size()) fail("Bad floating-point number", p);
        return result;
    }

    const char* m_begin;
    const char* m_end;
    std::vector<uint32_t> m_counts;
};

JSON JSON::parse(const std::string& text) {
    return parse(text.data(), text.data() + text.size());
}

JSON JSON::parse(const char* begin, const char* end) {
    return Parser(begin, end).parse();
}

} // namespace util
