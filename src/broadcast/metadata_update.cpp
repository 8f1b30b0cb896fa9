// The metadata update request; see metadata_update.h.
#include "broadcast/metadata_update.h"

#include <dlfcn.h>

// The option calls go through the table below, not the checking macros.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>

#include <algorithm>
#include <malloc.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <pugixml.hpp>

#include "platform/tls_calls.h"
#include "platform/url.h"
#include "util/secret_traces.h"
#include "util/utf8.h"

namespace tarvik {
namespace {

// libcurl, and the twenty-odd libraries it pulls in, are opened by the first
// agent (a broadcast's metadata sender), not when the program starts.
#define TARVIK_CURL_FUNCTIONS(X) \
  X(curl_easy_cleanup) \
  X(curl_easy_getinfo) \
  X(curl_easy_init) \
  X(curl_easy_perform) \
  X(curl_easy_setopt) \
  X(curl_global_init_mem) \
  X(curl_slist_append) \
  X(curl_slist_free_all) \

struct Curl {
#define TARVIK_CURL_POINTER(name) decltype(&::name) name = nullptr;
  TARVIK_CURL_FUNCTIONS(TARVIK_CURL_POINTER)
#undef TARVIK_CURL_POINTER
  bool ready = false;
};

const Curl& curl() {
  static const Curl loaded = [] {
    Curl c;
    void* h = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (!h) return c;
#define TARVIK_CURL_FIND(name)                                   \
  c.name = reinterpret_cast<decltype(&::name)>(dlsym(h, #name)); \
  if (!c.name) return c;
    TARVIK_CURL_FUNCTIONS(TARVIK_CURL_FIND)
#undef TARVIK_CURL_FIND
    c.ready = true;
    return c;
  }();
  return loaded;
}

// libcurl's own memory (the header list, the request it builds) is wiped
// when freed, so no Authorization header lingers in the heap.
void wiping_free(void* p) {
  if (!p) return;
  explicit_bzero(p, malloc_usable_size(p));
  std::free(p);
}
void* wiping_realloc(void* p, size_t n) {
  if (!p) return std::malloc(n);
  void* q = std::malloc(n ? n : 1);
  if (!q) return nullptr;
  std::memcpy(q, p, std::min(n, malloc_usable_size(p)));
  wiping_free(p);
  return q;
}
char* wiping_strdup(const char* s) {
  const size_t n = std::strlen(s) + 1;
  auto* q = static_cast<char*>(std::malloc(n));
  if (q) std::memcpy(q, s, n);
  return q;
}

struct Body {
  std::string text;
  bool too_long = false;
};

size_t collect(char* data, size_t size, size_t n, void* user) {
  auto* body = static_cast<Body*>(user);
  std::size_t bytes = size * n;
  if (body->text.size() + bytes > kMetadataBodyLimit) {
    body->too_long = true;
    return 0;  // aborts the transfer
  }
  body->text.append(data, bytes);
  return bytes;
}

// libcurl loads its own CA bundle; add OpenSSL's default verify paths too,
// so the store is the same one the source connection uses (SSL_CERT_FILE
// and SSL_CERT_DIR included).
CURLcode add_default_verify_paths(CURL*, void* ssl_ctx, void*) {
  if (const TlsCalls* tls = tls_calls()) tls->SSL_CTX_set_default_verify_paths(static_cast<SSL_CTX*>(ssl_ctx));
  return CURLE_OK;
}

// The reply's text is trimmed of Unicode White_Space; in practice only ASCII
// spaces and line breaks occur, and U+0085/U+00A0 are handled too.
std::string_view trim_xml_space(std::string_view s) { return trim_white_space(s); }

std::string_view local_name(const char* name) {
  std::string_view n(name);
  auto colon = n.rfind(':');
  return colon == std::string_view::npos ? n : n.substr(colon + 1);
}

bool confirms(const pugi::xml_node& node) {
  pugi::xml_node first = node.first_child();
  if (!first || (first.type() != pugi::node_pcdata && first.type() != pugi::node_cdata)) return false;
  return trim_xml_space(first.value()) == "1";
}

// Any element named "return" (any prefix), in document order, may confirm.
bool some_return_confirms(const pugi::xml_node& root) {
  for (pugi::xml_node n = root.first_child(); n;) {
    if (n.type() == pugi::node_element && local_name(n.name()) == "return" && confirms(n)) return true;
    if (n.first_child()) {
      n = n.first_child();
      continue;
    }
    while (n && !n.next_sibling() && n != root) n = n.parent();
    if (!n || n == root) break;
    n = n.next_sibling();
  }
  return false;
}

bool is_xml_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Some servers answer with plain text ("Updated metadatas for mount /live"):
// a body that, after a byte-order mark and white space, does not open with
// "<" is not XML at all.
bool looks_like_xml(std::string_view body) {
  if (body.starts_with("\xEF\xBB\xBF")) body.remove_prefix(3);
  while (!body.empty() && is_xml_space(body.front())) body.remove_prefix(1);
  return body.starts_with('<');
}

// The parser keeps what stands beside the root when asked for a fragment;
// a document has exactly one root element, nothing but white space, comments
// and processing instructions beside it, and its declaration before it.
bool is_one_document(const pugi::xml_document& doc) {
  int elements = 0;
  for (pugi::xml_node n = doc.first_child(); n; n = n.next_sibling()) {
    switch (n.type()) {
      case pugi::node_element:
        ++elements;
        break;
      case pugi::node_pcdata:
        for (const char* c = n.value(); *c; ++c)
          if (!is_xml_space(*c)) return false;
        break;
      case pugi::node_declaration:
        if (elements > 0) return false;
        for (pugi::xml_node before = n.previous_sibling(); before; before = before.previous_sibling())
          if (before.type() != pugi::node_pcdata) return false;  // white space only, checked above
        break;
      case pugi::node_comment:
      case pugi::node_pi:
        break;
      default:  // character data, a document type
        return false;
    }
  }
  return elements == 1;
}

}  // namespace

HttpAgent::HttpAgent() {
  // Without libcurl there is no handle: every update then fails and is retried.
  if (!curl().ready) return;
  static std::once_flag once;
  std::call_once(once, [] {
    curl().curl_global_init_mem(CURL_GLOBAL_DEFAULT, std::malloc, wiping_free, wiping_realloc, wiping_strdup,
                                std::calloc);
  });
  curl_ = curl().curl_easy_init();
  if (!curl_) return;
  curl().curl_easy_setopt(curl_, CURLOPT_TIMEOUT_MS, 3000L);
  curl().curl_easy_setopt(curl_, CURLOPT_FOLLOWLOCATION, 0L);
  curl().curl_easy_setopt(curl_, CURLOPT_NOSIGNAL, 1L);
  curl().curl_easy_setopt(curl_, CURLOPT_SSL_VERIFYPEER, 1L);
  curl().curl_easy_setopt(curl_, CURLOPT_SSL_VERIFYHOST, 2L);
  curl().curl_easy_setopt(curl_, CURLOPT_PROTOCOLS_STR, "http,https");
  curl().curl_easy_setopt(curl_, CURLOPT_SSL_CTX_FUNCTION, add_default_verify_paths);
}

HttpAgent::~HttpAgent() {
  if (curl_) curl().curl_easy_cleanup(curl_);
}

namespace {

// Icecast reads a request's line and headers into 4,096 bytes and drops the
// client when they do not fit, so a long title is cut, at a code point, until
// the whole request fits with room for the HTTP client's own headers.
constexpr std::size_t kRequestHeadLimit = 4095;
constexpr std::size_t kClientHeaderRoom = 128;

std::string_view fitting_song(const Url& url, const BroadcastTarget& target, std::string_view song) {
  // "GET " path "?" query " HTTP/1.1\r\n", "Host: ", "Authorization: Basic " and the
  // Base64 of user:password, the blank line.
  const std::size_t credentials = (target.username.size() + 1 + target.password.size() + 2) / 3 * 4;
  const std::size_t head = 4 + url.path.size() + 1 + url.query->size() + 11 + 6 + url.authority().size() + 2 + 21 +
                           credentials + 2 + 2;
  const std::size_t room = kRequestHeadLimit - std::min(kRequestHeadLimit, head + kClientHeaderRoom);
  std::size_t used = 0, end = 0;
  for (std::size_t i = 0; i < song.size();) {
    const std::size_t from = i;
    (void)next_code_point(song, i);
    used += form_urlencoded_size(song.substr(from, i - from));
    if (used > room) break;
    end = i;
  }
  return song.substr(0, end);
}

std::string update_query(const BroadcastTarget& target, std::string_view song) {
  return form_urlencode({{"mount", target.mount}, {"mode", "updinfo"}, {"charset", "UTF-8"}, {"song", std::string(song)}});
}

}  // namespace

Result<std::string> metadata_update_url(const BroadcastTarget& target, std::string_view song) {
  auto url = validate_server_entry(target);
  if (!url) return fail(url.error());
  url_set_path(*url, "/admin/metadata");
  url->query = update_query(target, "");
  url->query = update_query(target, fitting_song(*url, target, song));
  return url->serialize();
}

Result<void> judge_metadata_reply(long status, std::string_view body, bool body_too_long) {
  if (status < 200 || status > 299) return fail(kTextMetadataRejected);
  if (body_too_long || body.size() > kMetadataBodyLimit || !is_valid_utf8(body)) return fail(kTextMetadataUnreadable);
  // The update was applied; only an XML reply can say otherwise.
  if (!looks_like_xml(body)) return {};
  pugi::xml_document doc;
  unsigned options = pugi::parse_default | pugi::parse_comments | pugi::parse_doctype | pugi::parse_pi |
                     pugi::parse_ws_pcdata | pugi::parse_declaration | pugi::parse_fragment;
  pugi::xml_parse_result parsed = doc.load_buffer(body.data(), body.size(), options, pugi::encoding_utf8);
  if (!parsed || !is_one_document(doc)) return fail(kTextMetadataUnexpected);
  if (some_return_confirms(doc)) return {};
  return fail(kTextMetadataUnconfirmed);
}

Result<void> send_metadata_update(HttpAgent& agent, const BroadcastTarget& target, std::string_view song) {
  const SecretTraceWipe wipe;  // what the request's libraries left of the header
  auto url = metadata_update_url(target, song);
  if (!url) return fail(url.error());
  CURL* h = agent.handle();
  if (!h) return fail(kTextMetadataFailed);
  const SecretText auth = SecretText::joined(
      {"Authorization: ", basic_authorization(target.username, target.password.view()).view()});
  curl_slist* headers = curl().curl_slist_append(nullptr, auth.c_str());
  if (!headers) return fail(kTextMetadataFailed);
  Body body;
  curl().curl_easy_setopt(h, CURLOPT_URL, url->c_str());
  curl().curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  curl().curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
  curl().curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, collect);
  curl().curl_easy_setopt(h, CURLOPT_WRITEDATA, &body);
  CURLcode rc = curl().curl_easy_perform(h);
  long status = 0;
  curl().curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  curl().curl_easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);
  curl().curl_easy_setopt(h, CURLOPT_WRITEDATA, nullptr);
  curl().curl_slist_free_all(headers);
  if (rc != CURLE_OK && !(rc == CURLE_WRITE_ERROR && body.too_long)) return fail(kTextMetadataFailed);
  return judge_metadata_reply(status, body.text, body.too_long);
}

}  // namespace tarvik
