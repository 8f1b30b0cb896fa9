// Fuzzes what a streaming server (or a user's entry) hands the broadcasting:
// the source reply header, the metadata reply body, and host/mount texts
// through the entry check and the URL setters.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "broadcast/source_connection.h"
#include "broadcast/metadata_update.h"
#include "platform/url.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  (void)tarvik::judge_source_reply(bytes);
  (void)tarvik::judge_metadata_reply(200, bytes, false);

  // Split the input into a host and a mount at the first NUL.
  std::size_t cut = bytes.find('\0');
  std::string host(bytes.substr(0, cut));
  std::string mount = cut == std::string_view::npos ? "/live" : std::string(bytes.substr(cut + 1));
  if (auto h = tarvik::parse_host(host)) {
    // A parsed host must parse again to itself.
    auto again = tarvik::parse_host(*h);
    if (!again || *again != *h) __builtin_trap();
  }
  tarvik::BroadcastTarget t{host, mount, "source", "pw", 128, 8000, false};
  if (auto url = tarvik::validate_server_entry(t)) {
    tarvik::url_set_path(*url, mount);
    if (url->path.empty() || url->path[0] != '/') __builtin_trap();
    const std::string request(tarvik::source_request(*url, t).view());
    // Nothing from the entry may split the request into more lines.
    std::size_t lines = 0;
    for (char c : request) lines += c == '\n';
    if (lines != 9) __builtin_trap();
  }
  return 0;
}
