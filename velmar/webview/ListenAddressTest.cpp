// Where the web viewer may listen, and which addresses keep it to this machine.
#include "webview/ListenAddress.h"

#include <gtest/gtest.h>

namespace velmar::webview {
namespace {

TEST(ListenAddress, LoopbackIsToldFromEveryOtherAddress) {
  struct Case {
    const char* text;
    const char* host;
    unsigned port;
    bool loopback;
    const char* url;
  };
  const Case cases[] = {
      {"127.0.0.1:0", "127.0.0.1", 0, true, "127.0.0.1"},
      {"127.0.0.1:8080", "127.0.0.1", 8080, true, "127.0.0.1"},
      {"127.45.6.7:1", "127.45.6.7", 1, true, "127.45.6.7"},
      {"localhost:65535", "127.0.0.1", 65535, true, "127.0.0.1"},
      {"[::1]:8080", "::1", 8080, true, "[::1]"},
      {"0.0.0.0:8080", "0.0.0.0", 8080, false, "0.0.0.0"},
      {"192.168.1.20:80", "192.168.1.20", 80, false, "192.168.1.20"},
      {"128.0.0.1:80", "128.0.0.1", 80, false, "128.0.0.1"},
      {"[::]:80", "::", 80, false, "[::]"},
      {"[::ffff:127.0.0.1]:80", "::ffff:127.0.0.1", 80, false, "[::ffff:127.0.0.1]"},
  };
  for (const Case& c : cases) {
    auto a = parseListenAddress(c.text);
    // Stops here on a parse error, since the checks below read through the result.
    ASSERT_TRUE(a) << c.text << ": " << a.error().message;
    EXPECT_EQ(a->host, c.host) << c.text;
    EXPECT_EQ(a->port, c.port) << c.text;
    EXPECT_EQ(a->loopback, c.loopback) << c.text;
    EXPECT_EQ(a->urlHost(), c.url) << c.text;
  }
}

// A row gives words its message must contain, so text refused for another reason fails: ::1:80
// must stop at the missing brackets, as its port is valid.
TEST(ListenAddress, WhatIsNoAddressIsAClearError) {
  struct Case {
    const char* text;
    const char* says;
  };
  // The row :80 splits into an empty host, which is numeric in neither family.
  const Case cases[] = {
      {"127.0.0.1", "needs a port"}, {"127.0.0.1:", "port"}, {"127.0.0.1:65536", "port"},
      {"127.0.0.1:-1", "port"}, {"127.0.0.1:80x", "port"}, {"::1:80", "brackets"},
      {"example.org:80", "numeric"}, {":80", "numeric"}, {"999.0.0.1:80", "numeric"},
  };
  for (const Case& c : cases) {
    auto a = parseListenAddress(c.text);
    ASSERT_FALSE(a) << c.text;
    EXPECT_NE(a.error().message.find(c.says), std::string::npos) << c.text << ": " << a.error().message;
  }
}

}  // namespace
}  // namespace velmar::webview
