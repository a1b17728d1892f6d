#include "ads/detail/VTRVastParser.h"

#include <expat.h>

#include <cstring>
#include <string_view>

#include "host/base/PlatformLog.h"

namespace kcs::ads {

namespace {

// Collected text starts with this much room: a URL, usually.
constexpr size_t VALUE_CAPACITY = 128;

// Keys the video ad view reads as the ad's structure rather than as pixels; a tracking event
// carrying one of these names would pose as a media file or a next document.
bool isStructuralKey(std::string_view key) {
    return key == "VASTAdTagURI" || key == "MediaFile" || key == "ClickThrough" || key == "delivery" ||
           key == "type";
}

// The value of attribute `name` in the reader's null-terminated name, value list, or null.
const char* attribute(const char** attributes, std::string_view name) {
    for (const char** a = attributes; a && a[0]; a += 2) {
        if (name == a[0]) return a[1];
    }
    return nullptr;
}

std::string trimmed(const std::string& text) {
    constexpr const char* BLANKS = " \t\r\n\v\f";
    const size_t first = text.find_first_not_of(BLANKS);
    if (first == std::string::npos) return {};
    const size_t last = text.find_last_not_of(BLANKS);
    return text.substr(first, last - first + 1);
}

} // namespace

struct VastReaderCallbacks {
    static void start(void* self, const XML_Char* name, const XML_Char** attributes) {
        static_cast<VTRVastParser*>(self)->didStartElement(name, attributes);
    }
    static void end(void* self, const XML_Char* name) { static_cast<VTRVastParser*>(self)->didEndElement(name); }
    static void characters(void* self, const XML_Char* text, int length) {
        static_cast<VTRVastParser*>(self)->foundCharacters(text, length);
    }
    static void entityDeclaration(void* self, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                                  const XML_Char*, const XML_Char*, const XML_Char*) {
        static_cast<VTRVastParser*>(self)->foundEntityDeclaration();
    }
};

std::unique_ptr<VTRVastParser> VTRVastParser::initWithData(const std::string& data) {
    // No namespace processing: prefixed names arrive as written and match nothing.
    XML_Parser parser = XML_ParserCreate(nullptr);
    if (!parser) return nullptr;
    std::unique_ptr<VTRVastParser> self(new VTRVastParser(data, parser));
    XML_SetUserData(parser, self.get());
    XML_SetElementHandler(parser, VastReaderCallbacks::start, VastReaderCallbacks::end);
    // CDATA sections arrive here too: no CDATA handlers are set.
    XML_SetCharacterDataHandler(parser, VastReaderCallbacks::characters);
    // VAST needs no entities of its own: any declaration (internal, external, parameter) ends the
    // read, so neither expansion bombs nor outside files can take effect. No external entity
    // handler is set either, so no outside document is ever opened.
    XML_SetEntityDeclHandler(parser, VastReaderCallbacks::entityDeclaration);
    XML_SetParamEntityParsing(parser, XML_PARAM_ENTITY_PARSING_NEVER);
    return self;
}

VTRVastParser::VTRVastParser(const std::string& data, XML_ParserStruct* parser) : m_data(data), m_parser(parser) {
    m_value.reserve(VALUE_CAPACITY);
}

VTRVastParser::~VTRVastParser() { XML_ParserFree(m_parser); }

bool VTRVastParser::isVideoTypeSupported(const std::string& type) {
    return type == "video/mp4" || type == "video/m4v" || type == "video/quicktime";
}

std::multimap<std::string, std::string> VTRVastParser::parse() {
    if (m_data.size() > MAX_DOCUMENT_BYTES) {
        parseErrorOccurred("document of " + std::to_string(m_data.size()) + " bytes is over the limit of " +
                           std::to_string(MAX_DOCUMENT_BYTES) + " bytes");
        return m_result;
    }
    if (XML_Parse(m_parser, m_data.data(), static_cast<int>(m_data.size()), XML_TRUE) != XML_STATUS_OK) {
        const std::string where = " (line " + std::to_string(XML_GetCurrentLineNumber(m_parser)) + ", column " +
                                  std::to_string(XML_GetCurrentColumnNumber(m_parser)) + ")";
        parseErrorOccurred((m_entityRefused ? std::string("entity declarations are not allowed")
                                            : std::string(XML_ErrorString(XML_GetErrorCode(m_parser)))) +
                           where);
    }
    return m_result;
}

void VTRVastParser::didStartElement(const char* name, const char** attributes) {
    const std::string_view n(name);
    if (!m_isWrapper && n == "Wrapper") m_isWrapper = true;

    std::optional<std::string> key;
    if (n == "Impression" || (n == "VASTAdTagURI" && m_isWrapper) || n == "Error") {
        key = std::string(n);
    } else if (n == "Creative") {
        m_isCreative = true;
    }
    if (m_isCreative && n == "Linear") m_isLinearCreative = true;
    if (m_isLinearCreative) {
        if (n == "ClickThrough" || n == "ClickTracking") {
            key = std::string(n);
        } else if (!m_isWrapper && n == "MediaFile") {
            const char* type = attribute(attributes, "type");
            if (type && isVideoTypeSupported(type)) {
                // "delivery" is required by the format; without it the pair still goes in, empty,
                // so every "type" has its "delivery" and the file counts as streamed.
                const char* delivery = attribute(attributes, "delivery");
                m_result.emplace("type", type);
                m_result.emplace("delivery", delivery ? delivery : "");
                key = std::string(n);
            }
        } else if (n == "Tracking") {
            const char* event = attribute(attributes, "event");
            if (event && !isStructuralKey(event)) key = std::string(event);
        }
    }
    if (key) {
        m_key = std::move(key);
        m_storingChars = true;
    }
}

void VTRVastParser::didEndElement(const char* name) {
    if (m_key && !m_key->empty()) {
        std::string value = trimmed(m_value);
        if (!value.empty()) m_result.emplace(*m_key, std::move(value));
    }
    m_key.reset();
    m_value.clear();
    m_storingChars = false;

    const std::string_view n(name);
    if (m_isCreative && n == "Linear") {
        m_isLinearCreative = false;
    } else if (n == "Creative") {
        m_isCreative = false;
    }
}

void VTRVastParser::foundCharacters(const char* text, int length) {
    if (m_storingChars) m_value.append(text, static_cast<size_t>(length));
}

void VTRVastParser::foundEntityDeclaration() {
    if (m_entityRefused) return;
    m_entityRefused = true;
    XML_StopParser(m_parser, XML_FALSE);
}

void VTRVastParser::parseErrorOccurred(const std::string& error) { host::base::platformLog("Parse error: " + error); }

} // namespace kcs::ads
