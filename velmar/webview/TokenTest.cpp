// The web viewer's secret: made fresh, kept for the owner alone, found in
// a request's cookie for this port or its query, compared whole.
#include "webview/Token.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include <gtest/gtest.h>

namespace velmar::webview {
namespace {

TEST(Token, EachIsNewAndKeptReadableByTheOwnerAlone) {
  auto a = makeToken(), b = makeToken();
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->size(), 64u);
  EXPECT_EQ(a->find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(*a, *b);

  char dir[] = "/tmp/vlm-token-XXXXXX";
  ASSERT_TRUE(::mkdtemp(dir));
  auto file = std::filesystem::path(dir) / kTokenFile;
  // A file left readable by all keeps no such mode once the token is in it.
  std::ofstream(file) << "old";
  ::chmod(file.c_str(), 0644);
  ASSERT_TRUE(storeToken(file, *a));
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  auto back = loadToken(file);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, *a);
  // Not through a link planted in its place.
  std::filesystem::remove(file);
  std::filesystem::create_symlink("/dev/null", file);
  EXPECT_FALSE(storeToken(file, *a));
  std::filesystem::remove_all(dir);
}

TEST(Token, ARequestCarriesItInThisPortsCookieOrInTheQuery) {
  struct Case {
    const char* target;
    const char* cookie;
    const char* token;
  };
  const Case cases[] = {
      {"/", "velmar-token-8080=abc", "abc"},
      {"/viewer.js", "other=1; velmar-token-8080=abc; last=2", "abc"},
      {"/", "velmar-token-80=abc", ""},       // another port's viewer
      {"/", "xvelmar-token-8080=abc", ""},
      {"/?token=abc", "", "abc"},
      {"/socket?x=1&token=abc&y=2", "", "abc"},
      {"/?tokens=abc", "", ""},
      {"/", "", ""},
      {"/?token=q", "velmar-token-8080=c", "c"},  // the cookie first
  };
  for (const Case& c : cases) EXPECT_EQ(tokenOfRequest(c.target, c.cookie, 8080), c.token) << c.target << " " << c.cookie;
  EXPECT_EQ(cookieName(8080), "velmar-token-8080");
}

TEST(Token, OnlyTheWholeTokenIsTheToken) {
  EXPECT_TRUE(sameToken("abcd", "abcd"));
  for (const char* other : {"abce", "abc", "abcde", "", "ABCD"}) EXPECT_FALSE(sameToken(other, "abcd")) << other;
  EXPECT_FALSE(sameToken("", "")) << "a viewer without a token lets no one in";
}

}  // namespace
}  // namespace velmar::webview
