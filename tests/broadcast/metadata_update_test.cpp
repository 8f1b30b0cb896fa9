// The metadata update request against a scripted HTTP peer on loopback, and
// the judgement of replies.
#include "broadcast/metadata_update.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/broadcast/fake_peer.h"
#include "tests/broadcast/test_server.h"
#include "util/utf8.h"

namespace tarvik::metadata_update_test {
namespace {

using namespace std::chrono_literals;
using test::FakePeer;

BroadcastTarget target_for(std::uint16_t port) { return test::test_server_target(port); }

std::string http(const std::string& status_line, const std::string& body, const std::string& extra = "") {
  return "HTTP/1.0 " + status_line + "\r\nContent-Type: text/xml\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\n" + extra + "\r\n" + body;
}

const std::string kOk = "<?xml version=\"1.0\"?>\n<iceresponse><message>Metadata update successful</message>"
                        "<return>1</return></iceresponse>\n";

std::string outcome(const Result<void>& r) { return r ? "ok" : r.error(); }

TEST(MetadataUpdateUrl, BuildsTheFormEncodedQuery) {
  BroadcastTarget t = target_for(8000);
  EXPECT_EQ(*metadata_update_url(t, "Artist - Title"),
            "http://127.0.0.1:8000/admin/metadata?mount=%2Flive&mode=updinfo&charset=UTF-8&song=Artist+-+Title");
  t.tls = true;
  t.port = 443;
  t.host = "Radio.Example";
  t.mount = "/a b&c";  // not a valid mount: the validation text comes back
  EXPECT_EQ(metadata_update_url(t, "x").error(), kTextMount);
  t.mount = "/a&c";
  EXPECT_EQ(*metadata_update_url(t, "R&B = 1+1 \xC3\xA9"),
            "https://radio.example/admin/metadata?mount=%2Fa%26c&mode=updinfo&charset=UTF-8&song=R%26B+%3D+1%2B1+%C3%A9");
  EXPECT_EQ(*metadata_update_url(t, ""),
            "https://radio.example/admin/metadata?mount=%2Fa%26c&mode=updinfo&charset=UTF-8&song=");
}

TEST(MetadataReply, IsJudgedByStatusBodyAndReturnElement) {
  struct Case {
    long status;
    std::string body;
    std::string expect;
  };
  const std::string unconfirmed = kTextMetadataUnconfirmed, unexpected = kTextMetadataUnexpected;
  const Case cases[] = {
      {200, kOk, "ok"},
      {204, "<a><b><c><return>1</return></c></b></a>", "ok"},
      {200, "<iceresponse><return>0</return></iceresponse>", unconfirmed},
      {200, "<r><return>\n  1 \n</return></r>", "ok"},
      {200, "<r><return><!-- c -->1</return></r>", unconfirmed},
      {200, "<r><return><!-- c -->1</return><x><return>1</return></x></r>", "ok"},
      {200, "<r xmlns:i=\"urn:x\"><i:return>1</i:return></r>", "ok"},
      {200, "<r><return><![CDATA[1]]></return></r>", "ok"},
      {200, "<r><returns>1</returns><message>1</message></r>", unconfirmed},
      {200, "<r><return>10</return></r>", unconfirmed},
      {200, "<r><return><b>1</b></return></r>", unconfirmed},
      {200, "<!DOCTYPE r [<!ENTITY a \"1\">]><r><return>1</return></r>", unexpected},
      {200, "<!DOCTYPE html><r><return>1</return></r>", unexpected},
      {200, "<r><return>1</return>", unexpected},
      // A body that is not XML confirms by the 2xx alone (a harbor's plain text).
      {200, "Updated metadatas for mount /live", "ok"},
      {200, "not xml at all", "ok"},
      {200, " \r\n\t", "ok"},
      {200, "", "ok"},
      {200, "plain \xFF", kTextMetadataUnreadable},
      // After white space or a byte-order mark, "<" makes it XML, judged as such.
      {200, " \n<r><return>0</return></r>", unconfirmed},
      {200, "\xEF\xBB\xBF<r><return>0</return></r>", unconfirmed},
      {200, "\xEF\xBB\xBF<?xml version=\"1.0\"?><r><return>1</return></r>", "ok"},
      {200, "<r><return>1</return></r>\n<!-- served by x -->\n<?pi y?>\n", "ok"},
      // Not one well-formed document.
      {200, "<a><return>1</return></a><b/>", unexpected},
      {200, "<a><return>1</return></a>tail", unexpected},
      {200, "<![CDATA[x]]><a><return>1</return></a>", unexpected},
      {200, "<a><return>1</return></a><?xml version=\"1.0\"?>", unexpected},
      {200, "<!-- nothing else -->", unexpected},
      {200, "<r><return>1</return></r>\xFF", kTextMetadataUnreadable},
      {301, kOk, kTextMetadataRejected},
      {404, kOk, kTextMetadataRejected},
      {404, "Not found", kTextMetadataRejected},
      {500, "", kTextMetadataRejected},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(judge_metadata_reply(c.status, c.body, false)), c.expect) << c.body;
  EXPECT_EQ(outcome(judge_metadata_reply(200, kOk, true)), kTextMetadataUnreadable);
}

TEST(MetadataUpdate, SendsOneGetWithAuthorization) {
  FakePeer peer({http("200 OK", kOk), 0, true});
  HttpAgent agent;
  EXPECT_EQ(outcome(send_metadata_update(agent, target_for(peer.port()), "Artist - Title")), "ok");
  ASSERT_EQ(peer.connections(), 1u);
  std::string req = peer.record(0).request;
  EXPECT_EQ(req.rfind(
                "GET /admin/metadata?mount=%2Flive&mode=updinfo&charset=UTF-8&song=Artist+-+Title HTTP/1.1\r\n", 0),
            0u)
      << req;
  EXPECT_NE(req.find("\r\nAuthorization: Basic c291cmNlOmhhY2ttZQ==\r\n"), std::string::npos) << req;
  EXPECT_NE(req.find("\r\nHost: 127.0.0.1:" + std::to_string(peer.port()) + "\r\n"), std::string::npos) << req;
  // No header of our own beside it: only the client's Host and Accept.
  std::vector<std::string> names;
  for (std::size_t at = req.find("\r\n"); at != std::string::npos && req.compare(at, 4, "\r\n\r\n") != 0;
       at = req.find("\r\n", at + 2))
    names.push_back(req.substr(at + 2, req.find(':', at) - at - 2));
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Accept", "Authorization", "Host"})) << req;
}

// The song value of a request, decoded.
std::string sent_song(const std::string& req) {
  const auto from = req.find("&song=") + 6;
  const std::string enc = req.substr(from, req.find(' ', from) - from);
  std::string out;
  for (std::size_t i = 0; i < enc.size(); ++i) {
    if (enc[i] == '+') out += ' ';
    else if (enc[i] == '%') out += static_cast<char>(std::stoi(enc.substr(i + 1, 2), nullptr, 16)), i += 2;
    else out += enc[i];
  }
  return out;
}

// However long the title, the request's line and headers fit in the 4,095
// bytes Icecast reads: a title that does not fit is cut at a code point, no
// shorter than it must be.
TEST(MetadataUpdate, ALongTitleIsCutUntilTheRequestFits) {
  struct Case {
    std::string song;
    std::size_t password_size;
    bool whole;
  };
  std::string han, clef;
  for (int i = 0; i < 512; ++i) han += "\xE6\x9D\xB1", clef += "\xF0\x9D\x84\x9E";
  const Case cases[] = {
      {std::string(512, 'a'), 6, true},
      {std::string(400, '&'), 6, true},
      {han.substr(0, 300 * 3), 6, true},
      {han, 6, false},
      {clef, 6, false},
      {"x" + han, 1000, false},
  };
  for (const Case& c : cases) {
    FakePeer peer({http("200 OK", kOk), 0, true});
    HttpAgent agent;
    BroadcastTarget t = target_for(peer.port());
    t.password = std::string(c.password_size, 'p');
    ASSERT_EQ(outcome(send_metadata_update(agent, t, c.song)), "ok");
    const std::string req = peer.record(0).request;
    const std::size_t head = req.find("\r\n\r\n") + 4;
    EXPECT_LE(head, 4095u) << c.song.size();
    const std::string song = sent_song(req);
    EXPECT_TRUE(c.song.starts_with(song) && is_valid_utf8(song)) << song;
    if (c.whole) EXPECT_EQ(song, c.song);
    else EXPECT_GT(head, 4095u - 128u - 12u) << "cut shorter than needed: " << song.size();
  }
}

TEST(MetadataUpdate, ReportsEachKindOfFailure) {
  struct Case {
    std::string reply;
    std::string expect;
  };
  std::string big = "<r><return>1</return></r>";
  std::string body_65536 = big + std::string(65536 - big.size(), ' ');
  const Case cases[] = {
      {http("200 OK", "<iceresponse><return>0</return></iceresponse>"), kTextMetadataUnconfirmed},
      {http("200 OK", "<!DOCTYPE iceresponse><iceresponse><return>1</return></iceresponse>"), kTextMetadataUnexpected},
      {http("200 OK", body_65536), "ok"},
      {"HTTP/1.0 200 OK\r\n\r\nUpdated metadatas for mount /live", "ok"},
      {http("200 OK", body_65536 + " "), kTextMetadataUnreadable},
      {http("401 Authentication Required", kOk), kTextMetadataRejected},
      {http("500 Internal Server Error", ""), kTextMetadataRejected},
      {"garbage\r\n\r\n", kTextMetadataFailed},
  };
  for (const auto& c : cases) {
    FakePeer peer({c.reply, 0, true});
    HttpAgent agent;
    EXPECT_EQ(outcome(send_metadata_update(agent, target_for(peer.port()), "s")), c.expect) << c.reply.substr(0, 60);
  }
}

TEST(MetadataUpdate, DoesNotFollowARedirect) {
  FakePeer peer({http("302 Found", "", "Location: /admin/metadata?mount=%2Fother\r\n"), 0, true});
  HttpAgent agent;
  EXPECT_EQ(outcome(send_metadata_update(agent, target_for(peer.port()), "s")), kTextMetadataRejected);
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(peer.connections(), 1u);
}

TEST(MetadataUpdate, InvalidTargetOrNoServerSendsNothing) {
  FakePeer peer({http("200 OK", kOk), 0, true});
  HttpAgent agent;
  BroadcastTarget t = target_for(peer.port());
  t.mount = "live";
  EXPECT_EQ(outcome(send_metadata_update(agent, t, "s")), kTextMount);
  EXPECT_EQ(peer.connections(), 0u);
  std::uint16_t port;
  {
    FakePeer gone({""});
    port = gone.port();
  }
  EXPECT_EQ(outcome(send_metadata_update(agent, target_for(port), "s")), kTextMetadataFailed);
}

TEST(MetadataUpdate, GivesUpAfterThreeSeconds) {
  FakePeer peer({http("200 OK", kOk), /*dribble_ms=*/100, true});
  HttpAgent agent;
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(outcome(send_metadata_update(agent, target_for(peer.port()), "s")), kTextMetadataFailed);
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, 2900ms);
  EXPECT_LT(took, 4s);
}

}  // namespace
}  // namespace tarvik::metadata_update_test
