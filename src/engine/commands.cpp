// EngineCommand: the variant order is fixed; these checks keep it so.
#include "engine/commands.h"

namespace tarvik {

static_assert(std::is_same_v<std::variant_alternative_t<0, EngineCommand>, SetCartSound>);
static_assert(std::is_same_v<std::variant_alternative_t<5, EngineCommand>, StartBroadcast>);
static_assert(std::is_same_v<std::variant_alternative_t<10, EngineCommand>, BeginDeckLoad>);
static_assert(std::is_same_v<std::variant_alternative_t<11, EngineCommand>, DeckLoadResult>);
static_assert(std::is_same_v<std::variant_alternative_t<12, EngineCommand>, DeckLoadPath>);
static_assert(std::is_same_v<std::variant_alternative_t<16, EngineCommand>, SetHeadphoneOutput>);
static_assert(std::is_same_v<std::variant_alternative_t<25, EngineCommand>, SetMonitoring>);
static_assert(std::is_same_v<std::variant_alternative_t<31, EngineCommand>, SetMainOutput>);
static_assert(std::is_same_v<std::variant_alternative_t<35, EngineCommand>, AddToQueue>);
static_assert(std::is_same_v<std::variant_alternative_t<47, EngineCommand>, QueueNotice>);
static_assert(std::is_same_v<std::variant_alternative_t<48, EngineCommand>, SeekDeckBy>);

}  // namespace tarvik
