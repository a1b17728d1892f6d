// The ad service: ads by placement (queued answers, a rotation, else no fill), the tracking
// requests, the install conversion, the game list and the creatives; and the outside parties of
// the ads, on their own origin.

#include "AdsService.h"

#include <chrono>
#include <set>
#include <thread>

#include "AdClips.h"
#include "StaticFiles.h"
#include "Text.h"

namespace cloud {
namespace {

using json = nlohmann::json;
using Pairs = std::vector<std::pair<std::string, std::string>>;

// The outside parties' workers: their pixels, pages and documents come a few at a time.
constexpr size_t OUTSIDE_WORKER_THREADS = 8;

// "{base}" is the maker's origin, "{outside}" the outside parties'.
const std::map<std::string, std::string>& fixtures() {
    // Built on first call and never destroyed, so it stays usable at any point, including during
    // exit. The "{vast-...}" placeholders are swapped for escaped documents by expand.
    static const auto* table = new std::map<std::string, std::string>{
        {"image-banner",
         R"({"type":"ad","category":"direct-ad","adId":"image-1","linkId":"image-link-1","adType":"banner",)"
         R"("contentType":"image","content":"{base}/creatives/banner.png","width":320,"height":50,"priority":1,)"
         R"("link":"{outside}/landing/image","linkEmbeddable":true,)"
         R"("trackingLinks":{"impression":["{outside}/pixel/image-impression"],"click":["{outside}/pixel/image-click"]},)"
         R"("adDisplaySeconds":30,"adDisplayIntervalSeconds":60,"nextAvailableSeconds":5})"},
        {"rich-media-interstitial",
         R"({"type":"ad","category":"direct-ad","adId":"rich-1","linkId":"rich-link-1","adType":"interstitial",)"
         R"("contentType":"rich-media","content":"{base}/creatives/page.html","richMediaStandard":"mraid",)"
         R"("rewardable":true,"uiProperties":{"minViewTimeSeconds":3},"nextAvailableSeconds":5})"},
        {"inline-rich-media-banner",
         R"({"type":"ad","adId":"inline-1","linkId":"inline-link-1","adType":"banner","contentType":"inline-rich-media",)"
         R"("content":"<html><body><p>Ad</p></body></html>","richMediaStandard":"kavel","width":320,"height":50,)"
         R"("track":true,"link":"{outside}/landing/inline","nextAvailableSeconds":5})"},
        {"video-interstitial",
         R"({"type":"ad","category":"direct-ad","adId":"video-1","linkId":"video-link-1","adType":"interstitial",)"
         R"("contentType":"video","content":"{base}/creatives/clip.mp4","cacheable":true,"rewardable":true,)"
         R"("videoCompletePercentage":90,"landingPage":"{base}/creatives/endcard.html","link":"{outside}/landing/video",)"
         R"("trackingLinks":{"start":["{outside}/pixel/video-start"],"firstQuartile":["{outside}/pixel/video-q1"],)"
         R"("midpoint":["{outside}/pixel/video-mid"],"thirdQuartile":["{outside}/pixel/video-q3"],)"
         R"("complete":["{outside}/pixel/video-complete"]},"nextAvailableSeconds":5})"},
        {"vast-inline",
         R"({"type":"ad","adId":"vast-1","adType":"interstitial","contentType":"vast","content":"{vast-inline}",)"
         R"("nextAvailableSeconds":5})"},
        {"vast-5s",
         R"({"type":"ad","adId":"vast-5s","adType":"interstitial","contentType":"vast","content":"{vast-5s}",)"
         R"("nextAvailableSeconds":5})"},
        {"vast-wrapper",
         R"({"type":"ad","adId":"vast-2","adType":"interstitial","contentType":"vast","content":"{vast-wrapper}",)"
         R"("nextAvailableSeconds":5})"},
        {"network-interstitial",
         R"({"type":"otherSDK","adId":"network-1","linkId":"network-link-1","adType":"interstitial",)"
         R"("sdkConfig":[{"sdk":"AdMob","config":{"coppaEnabled":"true"},"adId":"network-1","linkId":"network-link-1"}],)"
         R"("nextAvailableSeconds":5})"},
        {"passback", R"({"passback":"P1","configCounter":2,"nextAvailableSeconds":5})"},
        {"cached", R"({"type":"cached","adId":"video-1","nextAvailableSeconds":5})"},
        {"no-fill", R"({"nextAvailableSeconds":30})"},
        {"no-fill-never", R"({"nextAvailableSeconds":0})"},
    };
    return *table;
}

// A 30-second inline VAST document with only start and complete tracking. It is embedded in the
// "vast-inline" fixture, and it is also served as the target of the wrapper and as the
// "inline.xml" creative.
std::string vastInline() {
    return R"(<?xml version="1.0" encoding="UTF-8"?><VAST version="2.0"><Ad id="vast-1"><InLine>)"
           R"(<AdSystem>Tessel</AdSystem><AdTitle>Clip</AdTitle>)"
           R"(<Impression><![CDATA[{outside}/pixel/vast-impression]]></Impression><Creatives><Creative><Linear>)"
           R"(<Duration>00:00:30</Duration><TrackingEvents>)"
           R"(<Tracking event="start"><![CDATA[{outside}/pixel/vast-start]]></Tracking>)"
           R"(<Tracking event="complete"><![CDATA[{outside}/pixel/vast-complete]]></Tracking></TrackingEvents>)"
           R"(<VideoClicks><ClickThrough><![CDATA[{outside}/landing/vast]]></ClickThrough></VideoClicks>)"
           R"(<MediaFiles><MediaFile delivery="progressive" type="video/mp4" width="640" height="360">)"
           R"(<![CDATA[{base}/creatives/clip.mp4]]></MediaFile></MediaFiles></Linear></Creative></Creatives>)"
           R"(</InLine></Ad></VAST>)";
}

// Points the player at "{outside}/vast/inline.xml", which serveOutside answers with the expanded
// inline document, so following the wrapper costs one more outside request.
std::string vastWrapper() {
    return R"(<?xml version="1.0" encoding="UTF-8"?><VAST version="2.0"><Ad id="vast-2"><Wrapper>)"
           R"(<AdSystem>Tessel</AdSystem><VASTAdTagURI><![CDATA[{outside}/vast/inline.xml]]></VASTAdTagURI>)"
           R"(<Impression><![CDATA[{outside}/pixel/wrapper-impression]]></Impression></Wrapper></Ad></VAST>)";
}

// The search resumes after the inserted text, so a replacement that itself contains `from` is not
// replaced again and the loop always ends.
void replaceAll(std::string& text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// The pairs of a form body, in order, repeats kept; none when a part cannot be decoded.
std::optional<Pairs> parseForm(const std::string& body) {
    Pairs pairs;
    // An empty body is a form with no pairs, not a broken one; checkKeys then reports the first
    // required key as missing.
    if (body.empty()) return pairs;
    size_t start = 0;
    while (true) {
        const size_t amp = body.find('&', start);
        const std::string part = body.substr(start, amp == std::string::npos ? std::string::npos : amp - start);
        const size_t equals = part.find('=');
        // Every part needs an '=': "a=1&b" and "a=1&" (its empty last part) both give none.
        if (equals == std::string::npos) return std::nullopt;
        auto key = formDecode(std::string_view(part).substr(0, equals));
        auto value = formDecode(std::string_view(part).substr(equals + 1));
        if (!key || !value) return std::nullopt;
        pairs.emplace_back(std::move(*key), std::move(*value));
        if (amp == std::string::npos) break;
        start = amp + 1;
    }
    return pairs;
}

// An optional leading minus, then digits only, 18 characters at most. Any accepted text therefore
// fits in a signed 64-bit integer. A lone "-" is refused.
bool isDecimal(const std::string& text) {
    if (text.empty() || text.size() > 18) return false;
    size_t i = text[0] == '-' ? 1 : 0;
    if (i == text.size()) return false;
    for (; i < text.size(); ++i)
        if (text[i] < '0' || text[i] > '9') return false;
    return true;
}

// Checks the form against its rules: `once` keys exactly once, `optional` keys at most once,
// `repeatable` any number of times, nothing else. Empty when it holds, else what is wrong.
std::string checkKeys(const Pairs& pairs, const std::vector<std::string>& once, const std::vector<std::string>& optional,
                      const std::vector<std::string>& repeatable = {}) {
    // operator[] below inserts a zero count for each absent `once` or `optional` key. This is why
    // the unknown-key pass checks count > 0 before judging a key.
    std::map<std::string, int> counts;
    for (const auto& [key, value] : pairs) ++counts[key];
    for (const auto& key : once)
        if (counts[key] != 1) return "\"" + key + "\" must be sent once";
    for (const auto& key : optional)
        if (counts[key] > 1) return "\"" + key + "\" may be sent at most once";
    std::set<std::string> known(once.begin(), once.end());
    known.insert(optional.begin(), optional.end());
    known.insert(repeatable.begin(), repeatable.end());
    for (const auto& [key, count] : counts)
        if (count > 0 && !known.count(key)) return "unknown field \"" + printable(key) + "\"";
    return "";
}

// The first value sent for `key`. Callers use it only after checkKeys, so for `once` and
// `optional` keys it is the only value.
std::optional<std::string> valueOf(const Pairs& pairs, const std::string& key) {
    for (const auto& [k, v] : pairs)
        if (k == key) return v;
    return std::nullopt;
}

// A JSON object whose members are all strings, or none.
std::optional<json> stringObject(const std::string& text) {
    // Parsed without exceptions; malformed text comes back discarded and is refused like any
    // non-object.
    const json value = json::parse(text, nullptr, false);
    if (value.is_discarded() || !value.is_object()) return std::nullopt;
    for (const auto& [key, member] : value.items())
        if (!member.is_string()) return std::nullopt;
    return value;
}

// A plain answer whose body and content type are taken as given.
Answer text(int status, const std::string& contentType, std::string body) {
    Answer answer;
    answer.status = status;
    answer.contentType = contentType;
    answer.body = std::move(body);
    return answer;
}

// ---- Creatives, made in code -----------------------------------------------------------------

uint32_t crc32(const std::string& bytes) {
    // The CRC-32 that PNG chunks carry, computed bit by bit without a table. 0u - (crc & 1u) is
    // all ones when the low bit is set and zero otherwise, so the polynomial is applied only on a
    // set bit, with no branch.
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char c : bytes) {
        crc ^= c;
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Most significant byte first, as PNG and the movie boxes below require.
void putBig32(std::string& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xFF);
}

void putBig16(std::string& out, uint16_t value) {
    out += static_cast<char>(value >> 8);
    out += static_cast<char>(value & 0xFF);
}

// The length field counts the data only, while the CRC covers the type and the data together.
std::string pngChunk(const std::string& type, const std::string& data) {
    std::string chunk;
    putBig32(chunk, static_cast<uint32_t>(data.size()));
    chunk += type + data;
    putBig32(chunk, crc32(type + data));
    return chunk;
}

// A 320 x 50 RGB banner in stored (uncompressed) deflate blocks.
std::string bannerPng() {
    // Each row is a filter byte of 0 followed by 3 bytes per pixel: 320 × 3 + 1 = 961 bytes, times
    // 50 rows = 48050 bytes. A 2-pixel border is (20,20,20) and the inside is (250,200,40).
    constexpr uint32_t width = 320, height = 50;
    std::string raw;
    for (uint32_t y = 0; y < height; ++y) {
        raw += '\0';
        for (uint32_t x = 0; x < width; ++x) {
            const bool border = x < 2 || y < 2 || x >= width - 2 || y >= height - 2;
            raw += static_cast<char>(border ? 20 : 250);
            raw += static_cast<char>(border ? 20 : 200);
            raw += static_cast<char>(border ? 20 : 40);
        }
    }
    std::string zlib = "\x78\x01";
    // Deflate stored blocks hold at most 65535 bytes each. Each block has a header byte (1 on the
    // last block, 0 before it), then LEN little-endian and its ones' complement. The 48050 bytes
    // here fit in one final block.
    for (size_t at = 0; at < raw.size(); at += 65535) {
        const size_t length = std::min<size_t>(65535, raw.size() - at);
        zlib += static_cast<char>(at + length == raw.size() ? 1 : 0);
        zlib += static_cast<char>(length & 0xFF);
        zlib += static_cast<char>(length >> 8);
        zlib += static_cast<char>(~length & 0xFF);
        zlib += static_cast<char>((~length >> 8) & 0xFF);
        zlib += raw.substr(at, length);
    }
    // Adler-32 of the uncompressed rows, appended big-endian to close the zlib stream; a decoder
    // checks it after inflating.
    uint32_t a = 1, b = 0;
    for (unsigned char c : raw) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    putBig32(zlib, (b << 16) | a);
    std::string header;
    putBig32(header, width);
    putBig32(header, height);
    header += std::string("\x08\x02\x00\x00\x00", 5);
    return std::string("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header) + pngChunk("IDAT", zlib) +
           pngChunk("IEND", "");
}

// A movie file's header: "ftyp", then "moov" with an "mvhd" of `durationMillis` (time scale 1000)
// and user data naming the movie `title`, as an encoder names its output, so a player shows
// which creative it plays even from a cache file named by a hash.
std::string clipMp4(const std::string& title, uint32_t durationMillis = 30000) {
    // 20 bytes: size, type, major brand, minor version and one compatible brand, 4 each.
    std::string ftyp;
    putBig32(ftyp, 20);
    ftyp += "ftypisom";
    putBig32(ftyp, 0x200);
    ftyp += "isom";
    std::string mvhd;
    // 108 = 8 header + 4 version and flags + 16 times and scale + 4 duration + 4 rate + 2 volume +
    // 10 reserved + 36 matrix + 24 reserved + 4 next track id, matching the writes below.
    putBig32(mvhd, 108);
    mvhd += "mvhd";
    putBig32(mvhd, 0);       // version and flags
    putBig32(mvhd, 0);       // created
    putBig32(mvhd, 0);       // modified
    putBig32(mvhd, 1000);    // time scale
    putBig32(mvhd, durationMillis);
    putBig32(mvhd, 0x10000); // rate 1.0
    putBig16(mvhd, 0x100);   // volume 1.0
    mvhd += std::string(10, '\0');
    const uint32_t matrix[9] = {0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x40000000};
    for (uint32_t v : matrix) putBig32(mvhd, v);
    mvhd += std::string(24, '\0');
    putBig32(mvhd, 2); // next track id
    // The name item: the text's length, its language (packed ISO 639-2 "eng"), the text.
    std::string name;
    // 12 = size, type, text length and language, so the title "clip-5s.mp4" (11 bytes) gives 23.
    putBig32(name, static_cast<uint32_t>(12 + title.size()));
    name += "\xA9nam";
    putBig16(name, static_cast<uint16_t>(title.size()));
    putBig16(name, 0x15C7);
    name += title;
    std::string udta;
    putBig32(udta, static_cast<uint32_t>(8 + name.size()));
    udta += "udta" + name;
    std::string moov;
    // Each box size counts its own 8-byte header plus everything nested inside it.
    putBig32(moov, static_cast<uint32_t>(8 + mvhd.size() + udta.size()));
    moov += "moov" + mvhd + udta;
    return ftyp + moov;
}

} // namespace

// Starts the outside server's worker pool at a fixed size and gives both channel placements a
// two-answer video rotation and two default games. setAdRotation and setGames can replace these.
AdsService::AdsService(ServiceContext& context, RequestLog& requests, ScriptBook& scripts)
    : m_context(context), m_requests(requests), m_scripts(scripts), m_outside(OUTSIDE_WORKER_THREADS) {
    // Both placements of the app show video ads.
    for (const char* placement : {"ChannelInterstitial", "ChannelMidroll"})
        m_rotation[placement] = {"vast-inline", "video-interstitial"};
    m_games = {{"Tessel Puzzles", "tesselpuzzles"}, {"Tessel Colours", "tesselcolours"}};
}

// Stopping sets m_stopping first, so a scripted delay still running on an outside worker ends
// within about 10 ms.
AdsService::~AdsService() {
    stopOutside();
}

void AdsService::setBaseUrl(std::string baseUrl) {
    host::base::MutexLock lock(m_mutex);
    m_baseUrl = std::move(baseUrl);
}

std::string AdsService::outsideBaseUrl() const {
    return "http://127.0.0.1:" + std::to_string(m_outsidePort);
}

// Turns a fixture name into its JSON; any other answer is used verbatim as the body. The VAST
// documents are substituted before "{base}" and "{outside}" because they contain those
// placeholders themselves. Example: "vast-5s" becomes a content string holding clipVast(5), whose
// "{base}/creatives/clip-5s.mp4" the later pass fills in.
std::string AdsService::expand(const std::string& answer) const {
    auto fixture = fixtures().find(answer);
    std::string out = fixture == fixtures().end() ? answer : fixture->second;
    // The documents go into a JSON string: escaped as one, without the quotes.
    auto inner = [](const std::string& document) {
        // Dumping the document as a JSON string escapes its quotes; dropping the outer quotes
        // leaves text that fits inside the fixture's own "content":"…" string.
        const std::string quoted = json(document).dump();
        return quoted.substr(1, quoted.size() - 2);
    };
    replaceAll(out, "{vast-inline}", inner(vastInline()));
    replaceAll(out, "{vast-wrapper}", inner(vastWrapper()));
    replaceAll(out, "{vast-5s}", inner(clipVast(5)));
    std::string base;
    {
        // Only the base URL is read under the lock, so expand can be called from ad after that
        // function has released m_mutex.
        host::base::MutexLock lock(m_mutex);
        base = m_baseUrl;
    }
    replaceAll(out, "{base}", base);
    // The outside port is set by startOutside; until then "{outside}" carries whatever
    // m_outsidePort holds.
    replaceAll(out, "{outside}", outsideBaseUrl());
    return out;
}

// Queued answers are served first-in first-out and take precedence over the placement's rotation;
// each one is used once.
void AdsService::queueAdAnswer(const std::string& placement, const std::string& answer) {
    host::base::MutexLock lock(m_mutex);
    m_queued[placement].push_back(answer);
}

// Restarts the new rotation at its first answer.
void AdsService::setAdRotation(const std::string& placement, std::vector<std::string> answers) {
    host::base::MutexLock lock(m_mutex);
    m_rotation[placement] = std::move(answers);
    m_rotationNext[placement] = 0;
}

void AdsService::setGames(std::vector<std::pair<std::string, std::string>> games) {
    host::base::MutexLock lock(m_mutex);
    m_games = std::move(games);
}

// Creative names are limited by the pattern to letters, digits, '.', '_' and '-', so no '/' can
// reach creative().
void AdsService::registerRoutes(Routes& routes) {
    routes.add("POST", "/ads/1\\.0/ad", [this](const Incoming& in) { return ad(in); });
    routes.add("POST", "/ads/1\\.0/track/image", [this](const Incoming& in) { return track(in, "adId"); });
    routes.add("POST", "/ads/1\\.0/track/video", [this](const Incoming& in) { return track(in, "adId"); });
    routes.add("POST", "/ads/1\\.0/track/link", [this](const Incoming& in) { return track(in, "linkId"); });
    routes.add("POST", "/ads/1\\.0/track/download", [this](const Incoming& in) { return download(in); });
    routes.add("POST", "/ads/1\\.0/gameList", [this](const Incoming& in) { return gameList(in); });
    routes.add("GET", "/creatives/([A-Za-z0-9._-]+)", [this](const Incoming& in) { return creative(in); });
}

// The checks run in a fixed order (authorisation, form and media type, keys, number fields, the
// vw/vh pair, ps, cs), and the first failure is the answer.
Answer AdsService::ad(const Incoming& incoming) {
    Answer failure;
    if (!authorise(incoming, m_context, failure)) return failure;
    auto pairs = parseForm(incoming.body);
    if (!hasMediaType(incoming, "application/x-www-form-urlencoded") || !pairs)
        return Answer::error(400, "the body must be a form");
    std::string problem = checkKeys(*pairs, {"did", "mn", "sw", "sh", "sdk", "ia", "cs", "si", "ctx"},
                                    {"nt", "sd", "pi", "ps", "vw", "vh"}, {"cad"});
    if (!problem.empty()) return Answer::error(400, problem);
    for (const char* key : {"sw", "sh", "si", "sd", "vw", "vh"}) {
        if (auto value = valueOf(*pairs, key); value && !isDecimal(*value))
            return Answer::error(400, std::string("\"") + key + "\" must be a decimal number");
    }
    if (valueOf(*pairs, "vw").has_value() != valueOf(*pairs, "vh").has_value())
        return Answer::error(400, "\"vw\" and \"vh\" go together");
    if (auto ps = valueOf(*pairs, "ps"); ps && *ps != "true" && *ps != "false")
        return Answer::error(400, "\"ps\" must be true or false");
    // "cs" is a `once` key, so checkKeys has already ensured that valueOf finds it.
    if (!stringObject(*valueOf(*pairs, "cs"))) return Answer::error(400, "\"cs\" must be a JSON object of strings");

    const std::string placement = *valueOf(*pairs, "ctx");
    std::string answer;
    {
        host::base::MutexLock lock(m_mutex);
        // Choice of answer: the front of the queue, else the rotation at its position, else a
        // no-fill that asks the app to wait 60 seconds. With a rotation of two, calls get answers
        // 0, 1, 0, 1, and so on. The modulo keeps the index in range, and m_rotationNext starts at
        // 0 for placements set in the constructor.
        if (auto queued = m_queued.find(placement); queued != m_queued.end() && !queued->second.empty()) {
            answer = queued->second.front();
            queued->second.erase(queued->second.begin());
        } else if (auto rotation = m_rotation.find(placement); rotation != m_rotation.end() && !rotation->second.empty()) {
            size_t& next = m_rotationNext[placement];
            answer = rotation->second[next % rotation->second.size()];
            next = (next + 1) % rotation->second.size();
        } else {
            answer = R"({"nextAvailableSeconds":60})";
        }
    }
    // expand runs after the locked block because it takes m_mutex itself to read the base URL.
    return text(200, "application/json", expand(answer));
}

// Shared by the image, video and link tracking routes; only the name of the id key differs between
// them.
Answer AdsService::track(const Incoming& incoming, const std::string& idKey) {
    Answer failure;
    if (!authorise(incoming, m_context, failure)) return failure;
    auto pairs = parseForm(incoming.body);
    if (!hasMediaType(incoming, "application/x-www-form-urlencoded") || !pairs)
        return Answer::error(400, "the body must be a form");
    std::string problem = checkKeys(*pairs, {"ctx", "did", "sdk", "cs", idKey}, {"percentComplete", "unseenAds"});
    if (!problem.empty()) return Answer::error(400, problem);
    for (const char* key : {"percentComplete", "unseenAds"}) {
        if (auto value = valueOf(*pairs, key); value && !isDecimal(*value))
            return Answer::error(400, std::string("\"") + key + "\" must be a decimal number");
    }
    auto cs = stringObject(*valueOf(*pairs, "cs"));
    // stringObject has already checked that every member is a string, so get<std::string> cannot
    // throw. Width and height must still both be present and decimal.
    if (!cs || !cs->contains("width") || !cs->contains("height") || !isDecimal((*cs)["width"].get<std::string>()) ||
        !isDecimal((*cs)["height"].get<std::string>()))
        return Answer::error(400, "\"cs\" must be a JSON object of strings with a decimal width and height");
    return text(200, "text/plain", "OK");
}

// Answered without authorise and without a media type check. Only "did" is required, and "cs",
// when sent, must be an object of strings.
Answer AdsService::download(const Incoming& incoming) {
    auto pairs = parseForm(incoming.body);
    if (!pairs) return Answer::error(400, "the body must be a form");
    std::string problem = checkKeys(*pairs, {"did"}, {"cs"});
    if (!problem.empty()) return Answer::error(400, problem);
    if (auto cs = valueOf(*pairs, "cs"); cs && !stringObject(*cs))
        return Answer::error(400, "\"cs\" must be a JSON object of strings");
    return text(200, "text/plain", "OK");
}

// The list takes numbered members "game_0", "game_1", … next to "gameCount", with a ttl of 86400
// seconds (one day). The lock is held until the answer is built, so a concurrent setGames cannot
// change the list mid-copy.
Answer AdsService::gameList(const Incoming& incoming) {
    Answer failure;
    if (!authorise(incoming, m_context, failure)) return failure;
    auto pairs = parseForm(incoming.body);
    if (!pairs) return Answer::error(400, "the body must be a form");
    std::string problem = checkKeys(*pairs, {"did"}, {});
    if (!problem.empty()) return Answer::error(400, problem);
    json list = json::object();
    host::base::MutexLock lock(m_mutex);
    list["gameCount"] = m_games.size();
    for (size_t i = 0; i < m_games.size(); ++i)
        list["game_" + std::to_string(i)] = {{"name", m_games[i].first}, {"scheme", m_games[i].second}};
    list["ttl"] = 86400;
    return Answer::json(200, list);
}

// Every creative is generated on each request: "clip.mp4" claims 30 seconds, and "clip-12s.mp4"
// claims 12000 ms. Names outside this set are 404.
Answer AdsService::creative(const Incoming& incoming) {
    const std::string& name = incoming.pathParams.at(0);
    if (name == "banner.png") return text(200, "image/png", bannerPng());
    if (name == "page.html")
        return text(200, "text/html", "<html><head><title>Rich media</title></head><body><p>Ad</p></body></html>");
    if (name == "endcard.html")
        return text(200, "text/html", "<html><head><title>End card</title></head><body><p>Thanks</p></body></html>");
    if (name == "clip.mp4") return text(200, "video/mp4", clipMp4(name));
    if (auto seconds = clipCreativeSeconds(name)) return text(200, "video/mp4", clipMp4(name, *seconds * 1000));
    // The inline VAST document is expanded here too, so its media and pixel links carry real
    // origins.
    if (name == "inline.xml") return text(200, "application/xml", expand(vastInline()));
    return Answer::error(404, "no such creative");
}

// Catch-all routes for GET and POST. Binding port 0 lets the system pick a free port.
// m_outsidePort is stored before the server runs, so every outside answer expands "{outside}" to
// that port.
bool AdsService::startOutside(std::string& error) {
    const std::string anyPath = "[\\s\\S]*";
    m_outside.route("GET", anyPath, LoopbackServer::Handler([this](const httplib::Request& request,
                                                                   httplib::Response& response) {
                        serveOutside(request, "", response);
                    }));
    m_outside.route("POST", anyPath,
                    LoopbackServer::BodyHandler([this](const httplib::Request& request, std::string body,
                                                       httplib::Response& response) {
                        serveOutside(request, std::move(body), response);
                    }));
    const int port = m_outside.bindLoopback(0);
    if (port <= 0) {
        error = "cannot listen for the outside origin";
        return false;
    }
    m_outsidePort = port;
    return m_outside.runInBackground();
}

void AdsService::stopOutside() {
    m_stopping = true;
    m_outside.stopRunning();
}

// Every outside request is logged as outside, waits while the path is held, then gets: a scripted
// answer if one is queued for the path, else a static file, an empty pixel, a landing page, the
// inline VAST document, or a 404. The final status is recorded against the logged request.
void AdsService::serveOutside(const httplib::Request& request, std::string body,
                              httplib::Response& response) {
    RecordedRequest record;
    record.method = request.method;
    record.path = request.path;
    record.outside = true;
    if (const auto mark = request.target.find('?'); mark != std::string::npos) record.query = request.target.substr(mark + 1);
    // The connection address entries that the HTTP library places among the headers are dropped,
    // so the record keeps only what the client sent.
    for (const auto& [name, value] : request.headers) {
        if (name != "REMOTE_ADDR" && name != "REMOTE_PORT" && name != "LOCAL_ADDR" && name != "LOCAL_PORT")
            record.headers.emplace_back(name, value);
    }
    record.keepBody(body);
    record.arrivalMillis = m_context.clock.nowMillis();
    const uint64_t id = m_requests.arrive(std::move(record));
    m_context.controls.waitWhileHeld(request.path);

    int status = 200;
    if (auto scripted = m_scripts.take(request.path)) {
        // Waited in short steps, so stopping the server cuts it short.
        for (int64_t waited = 0; waited < scripted->delayMillis && !m_stopping; waited += 10)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        status = scripted->status;
        response.status = status;
        std::string contentType = "application/octet-stream";
        // Content-Type is held back because set_content takes it as an argument; other headers are
        // set directly. An empty scripted body sends only the status and headers.
        for (const auto& [name, value] : scripted->headers) {
            if (equalsIgnoringCase(name, "Content-Type")) contentType = value;
            else response.set_header(name, value);
        }
        if (!scripted->body.empty()) response.set_content(scripted->body, contentType);
    } else if (auto file = readStaticFile(staticFilesFolder(), request.path, expand("{base}"), outsideBaseUrl())) {
        response.set_content(file->body, file->contentType);
    } else if (request.path.rfind("/pixel/", 0) == 0) {
        response.status = 200;
    } else if (request.path.rfind("/landing/", 0) == 0) {
        response.set_content("<html><head><title>Landing</title></head><body><p>Welcome</p></body></html>", "text/html");
    } else if (request.path.rfind("/vast/", 0) == 0) {
        response.set_content(expand(vastInline()), "application/xml");
    } else {
        status = 404;
        response.status = 404;
    }
    // Called on every path, including 404, so each arrival logged above gets its status.
    m_requests.answered(id, status);
}

} // namespace cloud
