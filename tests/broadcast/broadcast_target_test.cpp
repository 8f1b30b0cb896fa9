/*
 * Fixes how a BroadcastTarget is validated and how its login is encoded. Both table tests take a
 * valid target, apply one case's edit and compare the outcome: validate_server_entry gives a URL
 * or a single error text, while server_field_problems gives a text or null for each field. The
 * second table runs both functions on the same target, so they have to agree on what is
 * acceptable. The last test compares basic_authorization with known header values.
 */
#include "broadcast/broadcast_target.h"

#include <gtest/gtest.h>

namespace tarvik::broadcast_target_test {
namespace {

// Passes validation as it stands, so a case's result comes from its edit alone. TLS is left at its
// default, which the "valid" case relies on to get an http URL.
BroadcastTarget good() {
  BroadcastTarget t;
  t.host = "radio.example";
  t.mount = "/live";
  t.username = "source";
  t.password = "hackme";
  t.bitrate_kbps = 128;
  t.port = 8000;
  return t;
}

// Folds both outcomes into one string so that a table column can hold either. The "ok " prefix
// keeps a URL from being mistaken for an error text.
std::string check(const BroadcastTarget& t) {
  auto r = validate_server_entry(t);
  return r ? "ok " + r->serialize() : r.error();
}

TEST(ValidateServerEntry, ChecksRunInOrderWithTheirTexts) {
  struct Case {
    const char* what;
    // A plain function pointer: a lambda converts to it only if it captures nothing, so an edit
    // can touch just the target it is given.
    void (*edit)(BroadcastTarget&);
    std::string expect;
  };
  const std::string host = kTextHostPort, mount = kTextMount, cred = kTextCredentials;
  // Where two fields are bad, the order of checks shows: port 0 with mount "live" reports the host
  // and port text, not the mount's. Length limits count the last allowed byte: "/" plus 1023
  // letters passes, "/" plus 1024 fails. The URL carries no mount, drops a port that is its
  // scheme's default (80 for http, 443 for https), and takes the port field over one typed in the
  // host, so "radio.example:9000" with port 8000 gives 8000. The no-break space literal is split
  // because the "d" of "dio" would otherwise be read as part of the hex escape.
  const Case cases[] = {
      {"valid", [](BroadcastTarget&) {}, "ok http://radio.example:8000/"},
      {"port 0 wins over a bad mount", [](BroadcastTarget& t) { t.port = 0; t.mount = "live"; }, host},
      {"empty host", [](BroadcastTarget& t) { t.host = ""; }, host},
      {"spaces-only host", [](BroadcastTarget& t) { t.host = " \t "; }, host},
      {"trailing space", [](BroadcastTarget& t) { t.host = "radio.example "; }, host},
      {"inner space", [](BroadcastTarget& t) { t.host = "ra dio"; }, host},
      {"no-break space", [](BroadcastTarget& t) { t.host = "ra\xC2\xA0" "dio"; }, host},
      {"ideographic space", [](BroadcastTarget& t) { t.host = "radio\xE3\x80\x80"; }, host},
      {"at sign", [](BroadcastTarget& t) { t.host = "user@radio"; }, host},
      {"slash", [](BroadcastTarget& t) { t.host = "radio/x"; }, host},
      {"question mark", [](BroadcastTarget& t) { t.host = "radio?"; }, host},
      {"number sign", [](BroadcastTarget& t) { t.host = "radio#"; }, host},
      {"mount slash only", [](BroadcastTarget& t) { t.mount = "/"; }, "ok http://radio.example:8000/"},
      {"empty mount", [](BroadcastTarget& t) { t.mount = ""; }, mount},
      {"mount without slash", [](BroadcastTarget& t) { t.mount = "live"; }, mount},
      {"mount 1024 bytes", [](BroadcastTarget& t) { t.mount = "/" + std::string(1023, 'a'); }, "ok http://radio.example:8000/"},
      {"mount 1025 bytes", [](BroadcastTarget& t) { t.mount = "/" + std::string(1024, 'a'); }, mount},
      {"mount with query", [](BroadcastTarget& t) { t.mount = "/live?x"; }, mount},
      {"mount with fragment", [](BroadcastTarget& t) { t.mount = "/live#x"; }, mount},
      {"mount with space", [](BroadcastTarget& t) { t.mount = "/li ve"; }, mount},
      {"mount with C1 control", [](BroadcastTarget& t) { t.mount = "/li\xC2\x85ve"; }, mount},
      {"mount with DEL", [](BroadcastTarget& t) { t.mount = "/li\x7Fve"; }, mount},
      {"username spaces only", [](BroadcastTarget& t) { t.username = "   "; }, cred},
      {"username with colon", [](BroadcastTarget& t) { t.username = "a:b"; }, cred},
      {"username control", [](BroadcastTarget& t) { t.username = "a\x01"; }, cred},
      {"password control", [](BroadcastTarget& t) { t.password = "pa\nss"; }, cred},
      {"username 512", [](BroadcastTarget& t) { t.username = std::string(512, 'u'); }, "ok http://radio.example:8000/"},
      {"username 513", [](BroadcastTarget& t) { t.username = std::string(513, 'u'); }, cred},
      {"password 1024", [](BroadcastTarget& t) { t.password = std::string(1024, 'p'); }, "ok http://radio.example:8000/"},
      {"password 1025", [](BroadcastTarget& t) { t.password = std::string(1025, 'p'); }, cred},
      {"empty password", [](BroadcastTarget& t) { t.password = ""; }, "ok http://radio.example:8000/"},
      {"bitrate 160", [](BroadcastTarget& t) { t.bitrate_kbps = 160; }, kTextBitrate},
      {"bitrate 320", [](BroadcastTarget& t) { t.bitrate_kbps = 320; }, "ok http://radio.example:8000/"},
      {"capitals", [](BroadcastTarget& t) { t.host = "RADIO.Example"; }, "ok http://radio.example:8000/"},
      {"ipv6", [](BroadcastTarget& t) { t.host = "[::1]"; }, "ok http://[::1]:8000/"},
      {"name colon number", [](BroadcastTarget& t) { t.host = "radio.example:9000"; }, "ok http://radio.example:8000/"},
      {"leading colon", [](BroadcastTarget& t) { t.host = ":9000"; }, kTextInvalidHost},
      {"forbidden code point", [](BroadcastTarget& t) { t.host = "a<b"; }, kTextInvalidHost},
      {"bad ipv4", [](BroadcastTarget& t) { t.host = "1.2.3.300"; }, kTextInvalidHost},
      {"http port 80", [](BroadcastTarget& t) { t.port = 80; }, "ok http://radio.example/"},
      {"https port 443", [](BroadcastTarget& t) { t.port = 443; t.tls = true; }, "ok https://radio.example/"},
      {"https port 80", [](BroadcastTarget& t) { t.port = 80; t.tls = true; }, "ok https://radio.example:80/"},
      {"http port 443", [](BroadcastTarget& t) { t.port = 443; }, "ok http://radio.example:443/"},
  };
  for (const auto& c : cases) {
    // A fresh target for each case, so edits never add up.
    BroadcastTarget t = good();
    c.edit(t);
    EXPECT_EQ(check(t), c.expect) << c.what;
  }
}

// Each field's own problem, with the entry check's texts: what the servers
// page shows beside the field; the check's first failure is one of them.
TEST(ServerFieldProblems, EachFieldSaysWhatIsWrongWithItself) {
  struct Case {
    const char* what;
    void (*edit)(BroadcastTarget&);
    // The text expected beside each field; empty means the field has no problem.
    std::string host, port, mount, username, password;
  };
  const std::string hp = kTextHostPort, invalid = kTextInvalidHost, cred = kTextCredentials;
  // Host and port share one text but are reported apart: port 0 marks only the port. A default
  // target fails in four fields and not in the password, since an empty password is allowed.
  const Case cases[] = {
      {"valid", [](BroadcastTarget&) {}, "", "", "", "", ""},
      {"a host with spaces", [](BroadcastTarget& t) { t.host = "my radio server"; }, hp, "", "", "", ""},
      {"an empty host", [](BroadcastTarget& t) { t.host = ""; }, hp, "", "", "", ""},
      {"a pasted address", [](BroadcastTarget& t) { t.host = "http://127.0.0.1:18471/live"; }, hp, "", "", "", ""},
      {"an unparsable host", [](BroadcastTarget& t) { t.host = "1.2.3.300"; }, invalid, "", "", "", ""},
      {"port 0 (outside 1-65535)", [](BroadcastTarget& t) { t.port = 0; }, "", hp, "", "", ""},
      {"a mount without slash", [](BroadcastTarget& t) { t.mount = "live"; }, "", "", kTextMount, "", ""},
      {"no user name", [](BroadcastTarget& t) { t.username = ""; }, "", "", "", cred, ""},
      {"a password with a line break", [](BroadcastTarget& t) { t.password = "a\nb"; }, "", "", "", "", cred},
      {"all at once", [](BroadcastTarget& t) { t = BroadcastTarget{}; }, hp, hp, kTextMount, cred, ""},
  };
  // A field without a problem is a null pointer, which must not reach the std::string constructor;
  // it becomes the empty string the table uses.
  auto text = [](const char* problem) { return std::string(problem ? problem : ""); };
  for (const auto& c : cases) {
    BroadcastTarget t = good();
    c.edit(t);
    const ServerFieldProblems p = server_field_problems(t);
    EXPECT_EQ(text(p.host), c.host) << c.what;
    EXPECT_EQ(text(p.port), c.port) << c.what;
    EXPECT_EQ(text(p.mount), c.mount) << c.what;
    EXPECT_EQ(text(p.username), c.username) << c.what;
    EXPECT_EQ(text(p.password), c.password) << c.what;
    const auto checked = validate_server_entry(t);
    // The joined texts are empty only if all five are, so this is true as soon as one field is
    // expected to have a problem.
    const bool any = !(c.host + c.port + c.mount + c.username + c.password).empty();
    // Neither function may be stricter than the other: the entry is refused exactly when some
    // field reports a problem.
    EXPECT_EQ(!checked, any) << c.what;
    // There is an error to read only when validation failed.
    if (!checked) {
      const std::string first = checked.error();
      // Accepts a match with any field's text, so this does not settle which field came first; the
      // order is covered by the table of the test above.
      EXPECT_TRUE(first == c.host || first == c.port || first == c.mount || first == c.username ||
                  first == c.password)
          << c.what;
    }
  }
}

// The header is "Basic " and the Base64 of name, colon and password, and the colon stays when
// either side is empty. The inputs cover each padding length: "source:hackme" is 13 bytes and ends
// in "==", ":pw" is 3 bytes and needs none, and "dj:" with a two-byte letter is 5 bytes and ends
// in "=".
TEST(BasicAuthorization, EncodesUserColonPassword) {
  BroadcastTarget t = good();
  EXPECT_EQ(basic_authorization(t.username, t.password.view()), "Basic c291cmNlOmhhY2ttZQ==");
  t.password = "";
  EXPECT_EQ(basic_authorization(t.username, t.password.view()), "Basic c291cmNlOg==");
  t.username = "";
  t.password = "pw";
  EXPECT_EQ(basic_authorization(t.username, t.password.view()), "Basic OnB3");
  t.username = "dj";
  // One accented letter as two UTF-8 bytes, which are encoded unchanged rather than converted to a
  // single-byte charset.
  t.password = "\xC3\xA9";
  EXPECT_EQ(basic_authorization(t.username, t.password.view()), "Basic ZGo6w6k=");

  // The same function called with plain literals, without a target's fields in between.
  EXPECT_EQ(basic_authorization("source", "hackme"), "Basic c291cmNlOmhhY2ttZQ==");
  EXPECT_EQ(basic_authorization("dj", ""), "Basic ZGo6");
  EXPECT_EQ(basic_authorization("", "pw"), "Basic OnB3");
}

}  // namespace
}  // namespace tarvik::broadcast_target_test
