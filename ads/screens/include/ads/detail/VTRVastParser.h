#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>

struct XML_ParserStruct;

namespace kcs::ads {

// Reads one VAST document and flattens what the video ad view needs into a multimap: "Impression"
// and "Error" URLs from anywhere, a wrapper's "VASTAdTagURI", and from linear creatives
// "ClickThrough", "ClickTracking", the tracking events by their "event" name, and the supported
// media files with their "type" and "delivery" (one of each per media file, in that order). Values
// of one key keep document order; values are trimmed and never empty.
//
// The document is read as a stream of element starts, ends and text; no tree is built. Entity
// declarations end the read as an error, and nothing outside the document is ever loaded. One
// instance reads one document on one thread; different instances may run on different threads.
class VTRVastParser {
public:
    // Documents above this size are refused unread: a VAST document is a few kilobytes, and a
    // wrapper chain's documents come from servers nobody vetted.
    static constexpr size_t MAX_DOCUMENT_BYTES = 1024 * 1024;

    // A parser over `data`, which is not copied and must outlive `parse`; null when the XML reader
    // cannot be created.
    static std::unique_ptr<VTRVastParser> initWithData(const std::string& data);
    ~VTRVastParser();
    VTRVastParser(const VTRVastParser&) = delete;
    VTRVastParser& operator=(const VTRVastParser&) = delete;

    // Reads the whole document and returns the pairs collected. A malformed, oversized or refused
    // document writes one "Parse error: ..." line to the platform log and returns the pairs read
    // before the error (possibly none). Call once.
    std::multimap<std::string, std::string> parse();

    // "video/mp4", "video/m4v" and "video/quicktime".
    static bool isVideoTypeSupported(const std::string& type);

private:
    friend struct VastReaderCallbacks;

    explicit VTRVastParser(const std::string& data, XML_ParserStruct* parser);
    // Reader callbacks; `attributes` is the reader's null-terminated name, value list.
    void didStartElement(const char* name, const char** attributes);
    void didEndElement(const char* name);
    void foundCharacters(const char* text, int length);
    void foundEntityDeclaration();
    void parseErrorOccurred(const std::string& error);

    const std::string& m_data;
    XML_ParserStruct* m_parser;
    std::optional<std::string> m_key;
    std::string m_value;
    bool m_storingChars = false;
    bool m_isCreative = false;
    bool m_isLinearCreative = false;
    bool m_isWrapper = false;
    bool m_entityRefused = false;
    std::multimap<std::string, std::string> m_result;
};

} // namespace kcs::ads
