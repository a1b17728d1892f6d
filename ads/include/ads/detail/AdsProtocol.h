#pragma once

#include <functional>
#include <map>
#include <string>

#include "util/JSON.h"

// The readers of the ad service's answers, apart from the network so that tests and fuzzing can
// call them. Any thread.
namespace kcs::ads {

// The ad record of an "ad" answer: every member of the root object under its key, a String as
// its text and any other value as compact JSON. Throws util::JSON::ParseError for text that is
// not JSON and util::JSON::BadType when the root is not an Object.
std::map<std::string, std::string> flattenAdAnswer(const std::string& body);

// A tracking reply: "OK", or an object with "voucher" {"id": String} and "unseenAds" (Number).
// Whatever cannot be read leaves the values found so far: voucher id empty, unseen ads -1.
void readTrackingReply(const std::string& body, std::string& voucherId, int& unseenAds);

// The installed list of a game-list record: the "name" of every "game_<i>" (i below
// "gameCount") whose "scheme" `isInstalled` accepts, joined with ",". Throws lang::Exception
// (util::JSON's errors) when the count or an entry cannot be read.
std::string installedAppsFrom(const util::JSON& record, const std::function<bool(const std::string&)>& isInstalled);

} // namespace kcs::ads
