#pragma once

#include <map>
#include <string>

#include "util/JSON.h"

// How the remote configuration reads its values, apart from the service so that tests and the fuzz
// target reach it. Any thread.
namespace kcs::core::detail {

using ConfigurationValues = std::map<std::string, std::string>;

// The texts of the members of the Object `object`: a Bool as "true"/"false", a Number as the decimal
// digits of its integer reading (2.75 gives "2", -1 gives "-1"), a String as it is. Throws
// kcs::Exception "JSON parse error when parsing session configuration: unsupported property value
// type" for a Null, Array or Object member, util::JSON::BadType unless `object` is an Object.
ConfigurationValues readConfigurationObject(const util::JSON& object);

// The values of the JSON document `text`: those of its "config" member when the document is an
// Object whose "config" is an Object, otherwise none. Throws util::JSON::ParseError for malformed
// text and readConfigurationObject's kcs::Exception.
ConfigurationValues readConfigurationDocument(const std::string& text);

} // namespace kcs::core::detail
