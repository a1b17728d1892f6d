// Parse and compact write of catalogue-shaped documents, beside the JSON libraries Debian ships:
// nlohmann::json (sorted objects, like ours), RapidJSON and simdjson's DOM parser. Documents are
// generated from a fixed seed: channels with nested videos, long descriptions, integers, a
// two-decimal double, thumbnail objects, a flag, and about one string in twenty carrying escapes
// or non-ASCII text (surrogate pairs included). "heap_bytes" is what one parsed document holds.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <simdjson.h>
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <string>

#include "util/JSON.h"

namespace {

// A fixed seed makes each size yield the same document in every run.
constexpr uint64_t SEED = 20261214;
// One string in this many carries escapes or non-ASCII text.
constexpr uint64_t SPECIAL_STRING_EVERY = 20;

const char* const WORDS[] = {"the",   "little", "dragon",  "sings",   "under", "a",      "purple", "moon",
                             "while", "robots", "dance",   "around",  "happy", "garden", "with",   "friends",
                             "and",   "brave",  "kittens", "explore", "ocean", "castle", "of",     "dreams"};
// Entries written as raw strings hold JSON escape sequences for the parsers to decode; the others
// hold non-ASCII bytes directly.
const char* const SPECIALS[] = {
    R"(Caf\u00e9 \"Noir\")",
    "Caf\xC3\xA9 cr\xC3\xA8me \xE2\x80\x93 \xC3\xBCn\xC3\xAF"
    "c\xC3\xB6"
    "d\xC3\xA9",
    R"(smile \ud83d\ude00 party \ud83c\udf89)",
    "\xF0\x9F\x98\x80\xF0\x9F\x8E\x89 \xE6\x97\xA5\xE6\x9C\xAC",
    R"(line one\nline two\ttabbed \\ back \/ slash)",
};

// Writes JSON text straight into a string from one mt19937_64 stream, so the output depends only
// on SEED and the target size, and a larger document begins with the same channels as a smaller
// one.
class CatalogueGenerator {
public:
    // Appends whole channels until the text reaches targetBytes, so it overshoots by up to one
    // channel plus the closing "]}".
    std::string document(size_t targetBytes) {
        std::string out = R"({"version":3,"channels":[)";
        for (int channel = 0; out.size() < targetBytes; ++channel) {
            if (channel > 0) out += ',';
            writeChannel(out, channel);
        }
        out += "]}";
        return out;
    }

private:
    // Returns a value in [0, bound); bound must not be 0.
    uint64_t next(uint64_t bound) { return m_rng() % bound; }

    void writeText(std::string& out, size_t words) {
        out += '"';
        // About one string in SPECIAL_STRING_EVERY has one word replaced; for the others specialAt
        // equals words, which the index never reaches. Every caller asks for at least one word, so
        // next(words) never gets 0.
        const bool special = next(SPECIAL_STRING_EVERY) == 0;
        const size_t specialAt = special ? next(words) : words;
        for (size_t i = 0; i < words; ++i) {
            if (i > 0) out += ' ';
            if (i == specialAt)
                out += SPECIALS[next(std::size(SPECIALS))];
            else
                out += WORDS[next(std::size(WORDS))];
        }
        out += '"';
    }

    void writeId(std::string& out, const char* prefix) {
        out += '"';
        out += prefix;
        // Always six digits, 100000 to 999999, e.g. a draw of 57 gives "vid-100057".
        out += std::to_string(100000 + next(900000));
        out += '"';
    }

    void writeThumbnail(std::string& out) {
        out += R"("thumbnail":{"url":"https://cdn.example.com/img/)";
        out += std::to_string(next(1u << 30));
        // Width is one of 320, 480, 640, 800; height one of 180, 270, 360, 450.
        out += R"(.jpg","width":)" + std::to_string(320 + next(4) * 160);
        out += R"(,"height":)" + std::to_string(180 + next(4) * 90) + "}";
    }

    void writeRating(std::string& out) {
        // Hundredths from 100 to 499 printed with two decimals: 357 gives "3" "." "5" "7" =
        // "3.57", and 410 keeps its zero as "4.10".
        const uint64_t hundredths = 100 + next(400);
        out += std::to_string(hundredths / 100) + '.';
        out += static_cast<char>('0' + hundredths / 10 % 10);
        out += static_cast<char>('0' + hundredths % 10);
    }

    void writeVideo(std::string& out) {
        out += R"({"id":)";
        writeId(out, "vid-");
        out += R"(,"title":)";
        writeText(out, 2 + next(5));
        out += R"(,"description":)";
        writeText(out, 20 + next(40));
        out += R"(,"duration":)" + std::to_string(60 + next(1500));
        out += R"(,"rating":)";
        writeRating(out);
        out += ',';
        writeThumbnail(out);
        out += R"(,"adsAllowed":)";
        out += next(2) ? "true" : "false";
        out += '}';
    }

    void writeChannel(std::string& out, int index) {
        out += R"({"id":)";
        writeId(out, "ch-");
        out += R"(,"position":)" + std::to_string(index);
        out += R"(,"title":)";
        writeText(out, 1 + next(4));
        out += R"(,"description":)";
        writeText(out, 40 + next(60));
        out += R"(,"rating":)";
        writeRating(out);
        out += ',';
        writeThumbnail(out);
        out += R"(,"featured":)";
        out += next(5) == 0 ? "true" : "false";
        out += R"(,"videos":[)";
        // Each channel holds 5 to 24 videos.
        const uint64_t videos = 5 + next(20);
        for (uint64_t i = 0; i < videos; ++i) {
            if (i > 0) out += ',';
            writeVideo(out);
        }
        out += "]}";
    }

    std::mt19937_64 m_rng{SEED};
};

// Each size is generated on first use and kept; std::map keeps the returned reference valid when
// later sizes are inserted. Every case calls this before its timed loop, so generation is never
// timed.
const std::string& documentOf(int64_t bytes) {
    static std::map<int64_t, std::string> documents;
    auto it = documents.find(bytes);
    if (it == documents.end()) {
        it = documents.emplace(bytes, CatalogueGenerator().document(static_cast<size_t>(bytes))).first;
    }
    return it->second;
}

// glibc counters: uordblks is bytes in use in the arena, hblkhd bytes in separately mapped blocks,
// which large allocations use; summing both misses neither kind.
size_t heapInUse() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// Times `parse` over the document and records the heap that one result holds.
template <class Parse>
void runParse(benchmark::State& state, Parse parse) {
    const std::string& text = documentOf(state.range(0));
    for (auto _ : state) {
        auto result = parse(text);
        benchmark::DoNotOptimize(result);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
    // Each timed result was freed at the end of its iteration, so the heap growth across this one
    // kept parse is what one document holds.
    const size_t before = heapInUse();
    const auto held = parse(text);
    state.counters["heap_bytes"] = static_cast<double>(heapInUse() - before);
    // Uses held after the measurement so it stays alive until then.
    benchmark::DoNotOptimize(held);
}

void parseOurs(benchmark::State& state) {
    runParse(state, [](const std::string& text) { return util::JSON::parse(text); });
}

void parseNlohmann(benchmark::State& state) {
    runParse(state, [](const std::string& text) { return nlohmann::json::parse(text); });
}

void parseRapidJson(benchmark::State& state) {
    runParse(state, [](const std::string& text) {
        // Heap-allocated and returned by pointer, so the result moves out cheaply and its nodes
        // show in heap_bytes; a parse error aborts the run.
        auto document = std::make_unique<rapidjson::Document>();
        document->Parse(text.data(), text.size());
        if (document->HasParseError()) std::abort();
        return document;
    });
}

void parseSimdjson(benchmark::State& state) {
    const std::string& text = documentOf(state.range(0));
    // simdjson parses from a padded copy; the element points into the reused parser's buffers, so
    // no heap_bytes is recorded for it.
    const simdjson::padded_string padded(text);
    simdjson::dom::parser parser; // reused, as simdjson intends
    for (auto _ : state) {
        simdjson::dom::element root;
        if (parser.parse(padded).get(root)) std::abort();
        benchmark::DoNotOptimize(root);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

// Times `write` of a document parsed once; records the output size.
template <class Write>
void runWrite(benchmark::State& state, Write write) {
    // Keeps the last output's size; every iteration writes the same value, so iterations × written
    // is the total output.
    size_t written = 0;
    for (auto _ : state) {
        const std::string text = write();
        written = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * written));
}

void writeOurs(benchmark::State& state) {
    // Parsed once before timing; only toString() is measured.
    const util::JSON value = util::JSON::parse(documentOf(state.range(0)));
    runWrite(state, [&] { return value.toString(); });
}

void writeNlohmann(benchmark::State& state) {
    const nlohmann::json value = nlohmann::json::parse(documentOf(state.range(0)));
    runWrite(state, [&] { return value.dump(); });
}

void writeRapidJson(benchmark::State& state) {
    const std::string& text = documentOf(state.range(0));
    rapidjson::Document document;
    document.Parse(text.data(), text.size());
    runWrite(state, [&] {
        rapidjson::StringBuffer buffer;
        rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
        document.Accept(writer);
        return std::string(buffer.GetString(), buffer.GetSize());
    });
}

// The root element refers into the parser's buffers, so parser and padded stay alive through the
// whole timed loop.
void writeSimdjson(benchmark::State& state) {
    const simdjson::padded_string padded(documentOf(state.range(0)));
    simdjson::dom::parser parser;
    simdjson::dom::element root;
    if (parser.parse(padded).get(root)) std::abort();
    runWrite(state, [&] { return simdjson::to_string(root); });
}

// The document sizes of every case; generic, so the library's registration type needs no name.
constexpr auto sizes = [](auto* benchmark) {
    // Target sizes of 102,400, 1,048,576 and 4,194,304 bytes, reported in microseconds.
    benchmark->Arg(100 << 10)->Arg(1 << 20)->Arg(4 << 20)->Unit(benchmark::kMicrosecond);
};

} // namespace

BENCHMARK(parseOurs)->Apply(sizes);
BENCHMARK(parseNlohmann)->Apply(sizes);
BENCHMARK(parseRapidJson)->Apply(sizes);
BENCHMARK(parseSimdjson)->Apply(sizes);
BENCHMARK(writeOurs)->Apply(sizes);
BENCHMARK(writeNlohmann)->Apply(sizes);
BENCHMARK(writeRapidJson)->Apply(sizes);
BENCHMARK(writeSimdjson)->Apply(sizes);

BENCHMARK_MAIN();
