// Strict JSON reading: parses a document into nlohmann::ordered_json but
// refuses what the plain parser lets through silently: a key given twice in
// one object, and anything but white space after the document. Any thread.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "util/expected.h"

namespace tarvik {

Result<nlohmann::ordered_json> parse_strict_json(std::string_view text);

}  // namespace tarvik
