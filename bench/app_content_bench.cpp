// The app core's content path on a 1 MB catalogue in the channel service's answer shape, generated
// from a fixed seed (about 25 videos a channel, each with 3 thumbnails, 5 tracking pixels and cue
// points):
//   - ParseOnly / ParseAndRecords: util::JSON::parse alone, then with the records made from it.
//   - ModelArchive / ModelUnarchive: a model holding that catalogue and 10k watch records through
//     the keyed archive, beside PeerDump / PeerParse, nlohmann::json (which the archive writes
//     through) dumping and parsing a plain document with the same values.
//   - ModelSave: the whole save, user-defaults file write included.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <random>
#include <string>

#include "app/core/CHModel.h"
#include "app/core/CHServerResponseParser.h"
#include "host/base/UserDefaults.h"
#include "util/JSON.h"

namespace {

// Seeds both the catalogue generator and benchModel's history values, so every run measures the
// same data.
constexpr uint64_t SEED = 20261214;
// 1 << 20 is 1,048,576 bytes. Channels are added until the text reaches this size, so the last
// channel carries it past.
constexpr size_t CATALOGUE_BYTES = 1 << 20;
constexpr int VIDEOS_PER_CHANNEL = 25;
constexpr int HISTORY_RECORDS = 10000;

// Titles and descriptions draw their words from these 24 entries through next(std::size(WORDS)).
const char* const WORDS[] = {"the",   "little", "dragon",  "sings",   "under", "a",      "purple", "moon",
                             "while", "robots", "dance",   "around",  "happy", "garden", "with",   "friends",
                             "and",   "brave",  "kittens", "explore", "ocean", "castle", "of",     "dreams"};
// Event entries take types in this order by index: five events get each type once, two get
// IMPRESSION and START.
const char* const EVENT_TYPES[] = {"IMPRESSION", "START", "PROGRESS", "END", "CLICK"};

class CatalogueGenerator {
public:
    // The size test runs before each channel, so at least one channel is written. The result
    // exceeds CATALOGUE_BYTES by part of the last channel plus the closing "]}".
    std::string document() {
        std::string out = R"({"data":[)";
        for (int channel = 0; out.size() < CATALOGUE_BYTES; ++channel) {
            if (channel > 0) out += ',';
            writeChannel(out, channel);
        }
        out += "]}";
        return out;
    }

private:
    // Draws modulo `bound` from the seeded generator; bound must be nonzero.
    uint64_t next(uint64_t bound) { return m_rng() % bound; }

    // Writes a quoted, space-separated run of `words` words from WORDS; a 3-word title looks like
    // "the purple moon".
    void text(std::string& out, size_t words) {
        out += '"';
        for (size_t i = 0; i < words; ++i) {
            if (i > 0) out += ' ';
            out += WORDS[next(std::size(WORDS))];
        }
        out += '"';
    }

    // Writes "key":[...] with `count` objects, each holding one image URL named by a random number
    // below 2^30. The caller supplies the commas around it.
    void images(std::string& out, const char* key, int count) {
        out += '"';
        out += key;
        out += "\":[";
        for (int i = 0; i < count; ++i) {
            if (i > 0) out += ',';
            out += R"({"url":"https://cdn.example.com/img/)" + std::to_string(next(1u << 30)) + R"(.jpg"})";
        }
        out += ']';
    }

    // Each pixel URL carries the owner's id and the event type, and the type is repeated in its
    // own field.
    void events(std::string& out, const std::string& id, int count) {
        out += R"("events":[)";
        for (int i = 0; i < count; ++i) {
            if (i > 0) out += ',';
            const char* type = EVENT_TYPES[i % std::size(EVENT_TYPES)];
            out += R"({"url":"https://track.example.com/pixel?id=)" + id + "&kind=" + type + R"(","type":")" + type +
                   "\"}";
        }
        out += ']';
    }

    // Video ids join the channel id and the index, so video 7 of channel 3 is "c3-v7".
    void writeVideo(std::string& out, const std::string& channelId, int index) {
        std::string id = channelId + "-v" + std::to_string(index);
        out += R"({"id":")" + id + R"(","secondaryId":"S)" + std::to_string(next(1000000)) + R"(","title":)";
        text(out, 4);
        out += R"(,"description":)";
        text(out, 24);
        out += R"(,"noAds":)" + std::to_string(next(2));
        out += R"(,"renditions":[{"url":"https://cdn.example.com/hls/)" + id + R"(/master.m3u8"}],)";
        images(out, "thumbnails", 3);
        out += R"(,"publicationTime":)" + std::to_string(1700000000000 + next(100000000000));
        // One preroll at 0 ms, then midrolls at cue * 60000 plus less than 30000: cue 1 falls in
        // 60,000 to 89,999 and cue 2 in 120,000 to 149,999.
        out += R"(,"contentType":"REGULAR","ageRating":"FI_7","cuePoints":[{"type":"preroll","milliseconds":0})";
        for (int cue = 1; cue <= 2; ++cue) {
            out += R"(,{"type":"midroll","milliseconds":)" + std::to_string(cue * 60000 + next(30000)) + "}";
        }
        out += "],";
        events(out, id, 5);
        // Each video lists its own channel and "featured", and closes without a trailing comma;
        // writeChannel adds the commas between videos.
        out += R"(,"channels":[")" + channelId + R"(","featured"]})";
    }

    // A channel is its id "c<index>", texts, one thumbnail, two events, fixed theme colours with a
    // logo and two background images, then VIDEOS_PER_CHANNEL videos.
    void writeChannel(std::string& out, int index) {
        std::string id = std::string("c").append(std::to_string(index));
        out += R"({"id":")" + id + R"(","title":)";
        text(out, 3);
        out += R"(,"description":)";
        text(out, 30);
        out += ',';
        images(out, "thumbnails", 1);
        out += ',';
        events(out, id, 2);
        out += R"(,"specialAds":0,"theme":{"backgroundColor":"#FF8000","strokeColor":"#000000",)"
               R"("navigationBarColor":"#b21c13","backgroundGradientStart":"#b21c13","backgroundGradientEnd":"#4a1101",)";
        images(out, "logos", 1);
        out += ',';
        images(out, "backgrounds", 1);
        out += ',';
        images(out, "landscapeBackgrounds", 1);
        out += R"(},"videos":[)";
        for (int video = 0; video < VIDEOS_PER_CHANNEL; ++video) {
            if (video > 0) out += ',';
            writeVideo(out, id, video);
        }
        out += "]}";
    }

    // One generator per document, so the sequence restarts from SEED each time a document is made.
    std::mt19937_64 m_rng{SEED};
};

const std::string& catalogueText() {
    // Generated once on first call and never freed, so every benchmark parses the identical text.
    static const std::string* text = new std::string(CatalogueGenerator().document());
    return *text;
}

// A model with the catalogue and HISTORY_RECORDS watch records.
std::shared_ptr<CHModel> benchModel() {
    // Registered here because every archive benchmark gets its model from this function.
    CHModel::registerArchivableClasses();
    auto model = std::make_shared<CHModel>();
    // Channels go through the same parse as in ParseAndRecords, so the model holds the records
    // measured there.
    model->contentManager().channels.set(
        CHServerResponseParser::parseServerResponseDictionary(util::JSON::parse(catalogueText())));
    // A fresh generator from SEED, so the history values are the same on every call.
    std::mt19937_64 rng(SEED);
    for (int i = 0; i < HISTORY_RECORDS; ++i) {
        // History keys run from "v0" to "v9999".
        std::string id = std::string("v").append(std::to_string(i));
        auto record = std::make_shared<CHVideoUserHistory>(id);
        // Watch counts lie in 0 to 49.
        record->numberOfTimesStartedWatching = static_cast<int32_t>(rng() % 50);
        record->numberOfTimesWatchedUntilEnd = static_cast<int32_t>(rng() % 50);
        record->setLastTimeWatched(host::base::Date(1700000000000 + static_cast<int64_t>(rng() % 100000000000)));
        model->videoHistoryManager().userHistory[id] = record;
    }
    return model;
}

// Absent values become JSON null, so optional fields keep their key in the document.
nlohmann::json urlJson(const std::optional<host::base::Url>& url) {
    return url ? nlohmann::json(url->absoluteString()) : nlohmann::json();
}

nlohmann::json stringJson(const std::optional<std::string>& text) {
    return text ? nlohmann::json(*text) : nlohmann::json();
}

nlohmann::json colorJson(const std::optional<host::base::Color>& color) {
    return color ? nlohmann::json{color->red, color->green, color->blue, color->alpha} : nlohmann::json();
}

nlohmann::json eventsJson(const CHEventList& events) {
    nlohmann::json out = nlohmann::json::array();
    // The event type is written as its enum's integer value.
    for (const auto& event : events) out.push_back({{"url", urlJson(event->url)}, {"type", static_cast<int>(event->type)}});
    return out;
}

// The same values as a plain JSON document, the peer's work.
nlohmann::json plainDocument(const CHModel& model) {
    nlohmann::json channels = nlohmann::json::array();
    for (const auto& channel : model.contentManager().channels.get()) {
        nlohmann::json videos = nlohmann::json::array();
        for (const auto& video : channel->videos) {
            videos.push_back({{"identifier", stringJson(video->identifier)},
                              {"secondaryId", stringJson(video->secondaryId)},
                              {"title", stringJson(video->title)},
                              {"videoDescription", stringJson(video->videoDescription)},
                              {"renditionUrl", urlJson(video->renditionUrl)},
                              {"thumbnailUrlSmall", urlJson(video->thumbnailUrlSmall)},
                              {"thumbnailUrlMedium", urlJson(video->thumbnailUrlMedium)},
                              {"thumbnailUrlLarge", urlJson(video->thumbnailUrlLarge)},
                              {"adCuePoints", video->adCuePoints},
                              {"adsPermitted", video->adsPermitted},
                              {"publicationDate", video->publicationDate->millisSince1970()},
                              {"contentType", static_cast<int>(video->contentType)},
                              {"events", eventsJson(video->events)},
                              {"channelIds", video->channelIds},
                              {"ageRating", stringJson(video->ageRating)}});
        }
        const CHTheme& theme = *channel->theme;
        channels.push_back({{"title", stringJson(channel->title)},
                            {"channelDescription", stringJson(channel->channelDescription)},
                            {"identifier", stringJson(channel->identifier)},
                            {"thumbnailUrl", urlJson(channel->thumbnailUrl)},
                            {"videos", std::move(videos)},
                            {"theme",
                             {{"backgroundColor", colorJson(theme.backgroundColor)},
                              {"strokeColor", colorJson(theme.strokeColor)},
                              {"navigationBarColor", colorJson(theme.navigationBarColor)},
                              {"backgroundGradientStartColor", colorJson(theme.backgroundGradientStartColor)},
                              {"backgroundGradientEndColor", colorJson(theme.backgroundGradientEndColor)},
                              {"logoUrl", urlJson(theme.logoUrl)},
                              {"backgroundPortraitImageUrl", urlJson(theme.backgroundPortraitImageUrl)},
                              {"backgroundLandscapeImageUrl", urlJson(theme.backgroundLandscapeImageUrl)},
                              {"isSponsored", theme.isSponsored}}},
                            {"events", eventsJson(channel->events)},
                            {"channelBanner", nullptr},
                            {"specialAds", channel->specialAds}});
    }
    nlohmann::json history = nlohmann::json::object();
    // One entry per history record, keyed by the same id as the map.
    for (const auto& [id, record] : model.videoHistoryManager().userHistory) {
        history[id] = {{"identifier", stringJson(record->identifier)},
                       {"numberOfTimesStartedWatching", record->numberOfTimesStartedWatching},
                       {"numberOfTimesWatchedUntilEnd", record->numberOfTimesWatchedUntilEnd},
                       {"lastTimeWatched", record->lastTimeWatched()->millisSince1970()}};
    }
    return {{"sessions", nlohmann::json::array()},
            {"videoHistoryManager", {{"userHistory", std::move(history)}}},
            {"contentManager", {{"channels", std::move(channels)}, {"featuredChannel", nullptr}}}};
}

void ParseOnly(benchmark::State& state) {
    const std::string& text = catalogueText();
    for (auto _ : state) benchmark::DoNotOptimize(util::JSON::parse(text));
    // Iterations times the text size lets the report show throughput.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(ParseOnly)->Unit(benchmark::kMillisecond);

void ParseAndRecords(benchmark::State& state) {
    const std::string& text = catalogueText();
    size_t videos = 0;
    for (auto _ : state) {
        auto channels = CHServerResponseParser::parseServerResponseDictionary(util::JSON::parse(text));
        // Multiplies the channel count by the first channel's video count. With the generator's 25
        // per channel, 40 channels would give 1,000.
        videos = channels.size() * channels.front()->videos.size();
        benchmark::DoNotOptimize(channels);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
    state.counters["videos"] = static_cast<double>(videos);
}
BENCHMARK(ParseAndRecords)->Unit(benchmark::kMillisecond);

void ModelArchive(benchmark::State& state) {
    auto model = benchModel();
    size_t bytes = 0;
    for (auto _ : state) {
        // The model and its catalogue are built before the loop, so only archivedData is timed;
        // the counter keeps the last archive's size.
        auto data = model->archivedData();
        bytes = data.size();
        benchmark::DoNotOptimize(data);
    }
    state.counters["archive_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(ModelArchive)->Unit(benchmark::kMillisecond);

void ModelUnarchive(benchmark::State& state) {
    // The archive is made once, outside timing, and each iteration rebuilds a model from the same
    // bytes.
    auto data = benchModel()->archivedData();
    for (auto _ : state) benchmark::DoNotOptimize(CHModel::modelFromArchiveData(data));
}
BENCHMARK(ModelUnarchive)->Unit(benchmark::kMillisecond);

void PeerDump(benchmark::State& state) {
    // Building the document from the model is untimed here; PeerBuildAndDump times both steps.
    nlohmann::json document = plainDocument(*benchModel());
    size_t bytes = 0;
    for (auto _ : state) {
        std::string text = document.dump();
        bytes = text.size();
        benchmark::DoNotOptimize(text);
    }
    state.counters["document_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(PeerDump)->Unit(benchmark::kMillisecond);

// The whole write as the peer would do it: the document made from the model, then dumped.
void PeerBuildAndDump(benchmark::State& state) {
    auto model = benchModel();
    for (auto _ : state) benchmark::DoNotOptimize(plainDocument(*model).dump());
}
BENCHMARK(PeerBuildAndDump)->Unit(benchmark::kMillisecond);

void PeerParse(benchmark::State& state) {
    // Parses the text that PeerDump produces, made once before timing.
    std::string text = plainDocument(*benchModel()).dump();
    for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(text));
}
BENCHMARK(PeerParse)->Unit(benchmark::kMillisecond);

void ModelSave(benchmark::State& state) {
    // A temporary folder becomes the standard user defaults location before the model exists, so
    // each save writes its file there. The folder is removed after the run.
    std::string folder = (std::filesystem::temp_directory_path() / "tessel-app-content-bench").string();
    std::filesystem::create_directories(folder);
    host::base::UserDefaults::configureStandard(folder);
    auto model = benchModel();
    // Every iteration is a complete save of the same model.
    for (auto _ : state) model->save();
    std::filesystem::remove_all(folder);
}
BENCHMARK(ModelSave)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
