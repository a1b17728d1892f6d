#include "core/Request.h"

#include <algorithm>

#include "core/IdentitySession.h"
#include "core/ServiceRequest.h"

namespace kcs {

struct Request::Impl {
    std::string url;
    ParameterList query; // nothing in the SDK adds to it yet; kept for getUrl and copies
    HeaderSet headers;
    std::string body;
    int32_t timeoutMillis = 0;
};

Request::Request(const std::string& url) : m_impl(std::make_unique<Impl>()) {
    m_impl->url = url;
}

Request::Request(const Request& other) : m_impl(std::make_unique<Impl>(*other.m_impl)) {}

Request& Request::operator=(const Request& other) {
    if (this != &other) *m_impl = *other.m_impl;
    return *this;
}

Request::~Request() = default;

void Request::addHeader(const std::string& line) {
    m_impl->headers.insert(line);
}

void Request::setBody(const Body& body) {
    HeaderSet lines = body.headers();
    m_impl->headers.insert(lines.begin(), lines.end());
    m_impl->body += body.content();
}

void Request::setUrl(const std::string& url) {
    m_impl->url = url;
}

std::string Request::getUrl() const {
    if (m_impl->query.empty()) return m_impl->url;
    std::string query;
    for (const auto& pair : m_impl->query) query = core::appendQueryParameter(std::move(query), pair);
    return m_impl->url + "?" + query;
}

std::string Request::getBody() const {
    return m_impl->body;
}

const HeaderSet& Request::getHeaders() const {
    return m_impl->headers;
}

void Request::setTimeout(int32_t milliseconds) {
    m_impl->timeoutMillis = milliseconds;
}

int32_t Request::getTimeout() const {
    return m_impl->timeoutMillis;
}

HeaderSet JsonBody::headers() const {
    return {"Content-type: application/json"};
}

std::string JsonBody::content() const {
    return m_value.toString(false);
}

HeaderSet FormDataBody::headers() const {
    return {"Content-type: application/x-www-form-urlencoded"};
}

std::string FormDataBody::content() const {
    std::string text;
    for (const auto& pair : m_parameters) text = core::appendQueryParameter(std::move(text), pair);
    return text;
}

HeaderSet ProtoBufBody::headers() const {
    return {"Content-Type: application/protobuf"};
}

HeaderSet CompressGzip::headers() const {
    HeaderSet lines = m_inner.headers();
    lines.insert("Content-Encoding: gzip");
    return lines;
}

void addParameter(ParameterList& list, const std::string& key, const std::string& value) {
    list.emplace_back(key, value);
}

void setParameter(ParameterList& list, const std::string& key, const std::string& value) {
    bool found = false;
    for (auto& pair : list) {
        if (pair.first == key) {
            pair.second = value;
            found = true;
        }
    }
    if (!found) list.emplace_back(key, value);
}

ServiceRequest::ServiceRequest(const std::string& service, const std::string& version, const std::string& path)
    : m_service(service), m_version(version), m_path(path), m_template("URL_NOT_SET") {}

Request ServiceRequest::createRequest(IdentitySessionBase& session) const {
    const std::string& base = session.getSessionParameters()[IdentitySessionParameters::BASE_URL];
    Request request(m_template);
    request.setUrl(base + "/" + m_service + "/" + m_version + "/" + m_path);
    if (m_timeoutMillis >= 0) request.setTimeout(m_timeoutMillis);
    return request;
}

} // namespace kcs

namespace kcs::core {
namespace {

bool isUnreserved(unsigned char byte) {
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
           byte == '-' || byte == '_' || byte == '.' || byte == '~';
}

} // namespace

util::JSON parametersToJson(const ParameterList& list) {
    util::JSON json;
    for (const auto& [key, value] : list) json[key] = util::JSON(value);
    return json;
}

std::string urlEncode(const std::string& text) {
    static constexpr char DIGITS[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(text.size());
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        if (isUnreserved(byte)) {
            encoded += c;
        } else {
            encoded += '%';
            encoded += DIGITS[byte >> 4];
            encoded += DIGITS[byte & 0x0F];
        }
    }
    return encoded;
}

std::string appendQueryParameter(std::string query, const std::pair<std::string, std::string>& parameter) {
    if (!query.empty()) query += '&';
    query += urlEncode(parameter.first);
    query += '=';
    query += urlEncode(parameter.second);
    return query;
}

} // namespace kcs::core
