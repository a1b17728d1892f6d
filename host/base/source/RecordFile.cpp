/*
 * Converts between JSON text and a RecordFile: an object holding an integer "version" and an
 * array, under a key the caller chooses, of objects whose values are all strings. Parsing rejects
 * the whole file on any deviation rather than skipping bad records. Formatting writes one-space
 * indentation and a trailing newline.
 */
#include "host/base/RecordFile.h"

#include <nlohmann/json.hpp>

namespace host::base {

std::optional<RecordFile> parseRecordFile(std::string_view text, const std::string& listKey) {
    // Without exceptions: the parser's messages quote the text around an error.
    const nlohmann::json root = nlohmann::json::parse(text, nullptr, false);
    if (!root.is_object()) return std::nullopt;
    const auto version = root.find("version");
    const auto list = root.find(listKey);
    if (version == root.end() || !version->is_number_integer() || list == root.end() || !list->is_array()) {
        return std::nullopt;
    }
    // An unsigned version above INT64_MAX would not fit, so it is refused rather than wrapped; for
    // example, 2^63 gives nullopt.
    if (version->is_number_unsigned() && version->get<uint64_t>() > INT64_MAX) return std::nullopt;
    RecordFile file;
    file.version = version->get<int64_t>();
    for (const nlohmann::json& stored : *list) {
        if (!stored.is_object()) return std::nullopt;
        std::map<std::string, std::string> record;
        for (const auto& [name, value] : stored.items()) {
            if (!value.is_string()) return std::nullopt;
            record.emplace(name, value.get<std::string>());
        }
        file.records.push_back(std::move(record));
    }
    return file;
}

std::optional<std::string> formatRecordFile(const RecordFile& file, const std::string& listKey) {
    nlohmann::json root = {{"version", file.version}, {listKey, nlohmann::json::array()}};
    // The array is reached through root, so records are pushed into the document itself and not
    // into a copy.
    nlohmann::json& list = root[listKey];
    for (const auto& record : file.records) {
        nlohmann::json stored = nlohmann::json::object();
        for (const auto& [name, value] : record) stored[name] = value;
        list.push_back(std::move(stored));
    }
    try {
        return root.dump(1) + "\n";
    } catch (const nlohmann::json::exception&) {
        return std::nullopt; // a text that is not UTF-8
    }
}

} // namespace host::base
