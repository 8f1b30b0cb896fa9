// TLS source connections against a private Icecast 2 server whose TLS
// listener uses a certificate from a CA made for the run. The CA reaches our
// client only through the default verify paths (SSL_CERT_FILE), so these
// tests also show that verification is on.
#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/broadcast/group_driver.h"
#include "tests/support/icecast.h"

namespace tarvik::icecast_tls_itest {
namespace {

using namespace std::chrono_literals;
using test::GroupDriver;
using test::IcecastServer;
using test::destination;

std::unique_ptr<IcecastServer> start_tls_server(test::TestCertificate cert) {
  test::IcecastOptions o;
  o.tls = true;
  o.certificate = cert;
  std::string error;
  auto s = IcecastServer::start(std::move(o), &error);
  EXPECT_TRUE(s) << error;
  // Before any thread of ours starts: the verify paths read it at each handshake.
  if (s) ::setenv("SSL_CERT_FILE", s->ca_file().c_str(), 1);
  return s;
}

// "Broadcasting" comes 2 s after the server's answer; a first attempt lost on a busy
// machine costs the 3 s retry as well, so the wait allows for two retries.
constexpr auto kOnAir = 15s;

TEST(IcecastTls, StreamsAndSendsMetadataOverTls) {
  auto server = start_tls_server(test::TestCertificate::SignedByRunCa);
  ASSERT_TRUE(server);
  GroupDriver group;
  group.set_text("Secure - Stream");
  ASSERT_TRUE(group.start({destination(1, "localhost", server->tls_port(), "/live", "source", "hackme", 128, true)}));
  ASSERT_TRUE(group.wait_for([](const BroadcastStatus& s) { return s.state_text == "Broadcasting"; }, kOnAir))
      << group.status().state_text;
  EXPECT_GE(server->listen("/live", 16000, 4000).size(), 16000u);
  ASSERT_TRUE(group.wait_for([](const BroadcastStatus& s) { return s.metadata_text == "Metadata sent"; }, 5s))
      << group.status().metadata_text;
}

TEST(IcecastTls, AnIpAddressIsCheckedAgainstTheCertificate) {
  auto server = start_tls_server(test::TestCertificate::SignedByRunCa);
  ASSERT_TRUE(server);
  GroupDriver group;
  ASSERT_TRUE(group.start({destination(1, "127.0.0.1", server->tls_port(), "/live", "source", "hackme", 128, true)}));
  EXPECT_TRUE(group.wait_for([](const BroadcastStatus& s) { return s.state_text == "Broadcasting"; }, kOnAir))
      << group.status().state_text;
}

const char* kTlsRefused = "TLS connection failed. Check the hostname, certificate and TLS port. Retrying in 3 seconds.";

TEST(IcecastTls, RefusesASelfSignedCertificate) {
  auto server = start_tls_server(test::TestCertificate::SelfSigned);
  ASSERT_TRUE(server);
  GroupDriver group;
  group.set_text("Never sent");
  ASSERT_TRUE(group.start({destination(1, "localhost", server->tls_port(), "/live", "source", "hackme", 128, true)}));
  EXPECT_TRUE(group.wait_for([](const BroadcastStatus& s) { return s.state_text == kTlsRefused; }, 5s))
      << group.status().state_text;
  EXPECT_TRUE(group.status().active);
}

TEST(IcecastTls, RefusesACertificateForAnotherHost) {
  auto server = start_tls_server(test::TestCertificate::WrongHost);
  ASSERT_TRUE(server);
  GroupDriver group;
  ASSERT_TRUE(group.start({destination(1, "localhost", server->tls_port(), "/live", "source", "hackme", 128, true)}));
  EXPECT_TRUE(group.wait_for([](const BroadcastStatus& s) { return s.state_text == kTlsRefused; }, 5s))
      << group.status().state_text;
}

TEST(IcecastTls, APlainListenerIsNotATlsPort) {
  auto server = start_tls_server(test::TestCertificate::SignedByRunCa);
  ASSERT_TRUE(server);
  GroupDriver group;
  ASSERT_TRUE(group.start({destination(1, "localhost", server->port(), "/live", "source", "hackme", 128, true)}));
  EXPECT_TRUE(group.wait_for([](const BroadcastStatus& s) { return s.state_text == kTlsRefused; }, 8s))
      << group.status().state_text;
}

}  // namespace
}  // namespace tarvik::icecast_tls_itest
