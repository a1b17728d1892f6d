#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "util/JSON.h"

// Concrete cloud requests and their bodies, with the parameter lists and query strings they are
// built from. Any thread; one request is used by one thread at a time.
namespace kcs {

// An ordered list of (key, value) pairs; keys may repeat.
using ParameterList = std::vector<std::pair<std::string, std::string>>;

// Whole header lines ("Name: value") in byte-wise order; an identical line is kept once, two
// lines of one name with different text both.
using HeaderSet = std::set<std::string>;

// A request body: its header lines and its bytes.
class Body {
public:
    virtual ~Body() = default;
    virtual HeaderSet headers() const = 0;
    virtual std::string content() const = 0;
};

// A JSON value sent compactly, typed "Content-type: application/json".
class JsonBody : public Body {
public:
    explicit JsonBody(const util::JSON& value) : m_value(value) {}
    HeaderSet headers() const override;
    std::string content() const override;

private:
    util::JSON m_value;
};

// Pairs sent as "k=v&k=v", each key and value percent-encoded, typed
// "Content-type: application/x-www-form-urlencoded".
class FormDataBody : public Body {
public:
    explicit FormDataBody(const ParameterList& parameters) : m_parameters(parameters) {}
    HeaderSet headers() const override;
    std::string content() const override;

private:
    ParameterList m_parameters;
};

// Bytes the caller serialised (and maybe compressed), sent unchanged, typed
// "Content-Type: application/protobuf".
class ProtoBufBody : public Body {
public:
    explicit ProtoBufBody(std::string bytes) : m_bytes(std::move(bytes)) {}
    HeaderSet headers() const override;
    std::string content() const override { return m_bytes; }

private:
    std::string m_bytes;
};

// Marks another body as gzip-compressed: its lines plus "Content-Encoding: gzip", its content
// unchanged (the caller has compressed it). Keeps a reference: the caller keeps `inner` alive.
class CompressGzip : public Body {
public:
    explicit CompressGzip(const Body& inner) : m_inner(inner) {}
    HeaderSet headers() const override;
    std::string content() const override { return m_inner.content(); }

private:
    const Body& m_inner;
};

// One concrete request: URL, query pairs, header lines, body bytes and a time-out in
// milliseconds (0: not set). A value; copies are deep.
class Request {
public:
    explicit Request(const std::string& url);
    Request(const Request& other);
    Request& operator=(const Request& other);
    virtual ~Request();

    void addHeader(const std::string& line);
    // Adds the body's header lines and appends its content to the bytes (a second body goes
    // behind the first).
    void setBody(const Body& body);
    void setUrl(const std::string& url);
    // The URL, followed by "?" and the query pairs when there are any.
    std::string getUrl() const;
    std::string getBody() const;
    const HeaderSet& getHeaders() const;
    void setTimeout(int32_t milliseconds);
    int32_t getTimeout() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// Appends the pair.
void addParameter(ParameterList& list, const std::string& key, const std::string& value);
// Gives every pair of `key` the value `value`; appends the pair when there is none.
void setParameter(ParameterList& list, const std::string& key, const std::string& value);

} // namespace kcs

namespace kcs::core {

// Each pair in order as a string member of an Object (a repeated key: the last value wins); an
// empty list gives Null.
util::JSON parametersToJson(const ParameterList& list);

// Keeps the unreserved characters (letters, digits, "-_.~") and writes every other byte as "%"
// and two upper-case hexadecimal digits; a blank is %20.
std::string urlEncode(const std::string& text);

// `query`, then "&" unless it is empty, then the encoded key, "=", the encoded value.
std::string appendQueryParameter(std::string query, const std::pair<std::string, std::string>& parameter);

} // namespace kcs::core
