// The metadata update: one HTTP GET to the server's /admin/metadata endpoint
// with the now-playing text, and the judgement of its XML reply.
// Called only on a metadata sender thread, which owns the HttpAgent.
#pragma once

#include <string>
#include <string_view>

#include "broadcast/broadcast_target.h"
#include "util/expected.h"

typedef void CURL;

namespace tarvik {

inline constexpr const char* kTextMetadataFailed = "Metadata update failed; retrying. Audio transmission continues.";
inline constexpr const char* kTextMetadataRejected = "Metadata endpoint rejected the update; retrying.";
inline constexpr const char* kTextMetadataUnreadable = "Could not read the metadata response; retrying.";
inline constexpr const char* kTextMetadataUnexpected = "Unexpected metadata response; retrying.";
inline constexpr const char* kTextMetadataUnconfirmed = "The server did not confirm the metadata update; retrying.";
inline constexpr std::size_t kMetadataBodyLimit = 65536;

// One libcurl easy handle for the life of a sender thread: 3 s per request,
// no redirects, TLS verification on against the default verify paths.
class HttpAgent {
 public:
  HttpAgent();
  ~HttpAgent();
  HttpAgent(const HttpAgent&) = delete;
  HttpAgent& operator=(const HttpAgent&) = delete;
  CURL* handle() const { return curl_; }

 private:
  CURL* curl_ = nullptr;
};

// The request URL: the connection URL with path /admin/metadata and the
// query mount, mode=updinfo, charset=UTF-8, song.
Result<std::string> metadata_update_url(const BroadcastTarget& target, std::string_view song);

// Steps after the transfer: the status range, then the body.
Result<void> judge_metadata_reply(long status, std::string_view body, bool body_too_long);

Result<void> send_metadata_update(HttpAgent& agent, const BroadcastTarget& target, std::string_view song);

}  // namespace tarvik
