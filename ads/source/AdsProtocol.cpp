/*
 * Turns raw server reply bodies into plain values: flattenAdAnswer makes a flat key-to-text map of
 * an ad answer, readTrackingReply picks the voucher id and unseen-ad count out of a tracking
 * reply, and installedAppsFrom lists the games of a record that the caller's check finds
 * installed.
 */
#include "ads/detail/AdsProtocol.h"

namespace kcs::ads {

std::map<std::string, std::string> flattenAdAnswer(const std::string& body) {
    const util::JSON root = util::JSON::parse(body);
    root.checkType(util::JSON::Type::Object);
    std::map<std::string, std::string> record;
    for (const auto& [key, value] : root.getMembers()) {
        // Strings are stored as their content and any other JSON value as its JSON text, so
        // {"w":320} gives "w" the text "320".
        record[key] = value.getType() == util::JSON::Type::String ? value.getString() : value.toString(false);
    }
    return record;
}

void readTrackingReply(const std::string& body, std::string& voucherId, int& unseenAds) {
    voucherId.clear();
    unseenAds = -1;
    // A plain "OK" reply carries no data and leaves the cleared voucher id and the -1 count as
    // they are.
    if (body == "OK") return;
    try {
        const util::JSON reply = util::JSON::parse(body);
        if (const util::JSON* voucher = reply.findMemberOfType("voucher", util::JSON::Type::Object)) {
            if (const util::JSON* id = voucher->find("id")) voucherId = id->getString();
        }
        if (const util::JSON* unseen = reply.findMemberOfType("unseenAds", util::JSON::Type::Number))
            unseenAds = static_cast<int>(static_cast<int32_t>(unseen->getNumber().integer));
    } catch (const std::exception&) {
        // An unreadable reply keeps what was read.
    }
}

std::string installedAppsFrom(const util::JSON& record, const std::function<bool(const std::string&)>& isInstalled) {
    const int64_t count = record.at("gameCount").getNumber().integer;
    std::string list;
    // A "gameCount" of zero or less gives an empty list. For example, if game_0 "A" is installed
    // and game_1 "B" is not, the list is "A".
    for (int64_t i = 0; i < count; ++i) {
        const util::JSON& game = record.at("game_" + std::to_string(i));
        const std::string& name = game.at("name").getString();
        const std::string& scheme = game.at("scheme").getString();
        if (!isInstalled(scheme)) continue;
        if (!list.empty()) list += ",";
        list += name;
    }
    return list;
}

} // namespace kcs::ads
