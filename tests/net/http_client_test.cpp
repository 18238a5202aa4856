#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "net/http_client.h"
#include "net_fixture.h"

namespace qn {
namespace {

using HttpClientTest = NetTest;

HttpResponse Call(HttpClient& client, const std::string& verb, const std::string& path,
                  const std::string& body, const std::string& token, DWORD timeout_ms = 0) {
  if (verb == "GET") return client.Get(path, token, timeout_ms);
  if (verb == "POST") return client.Post(path, body, token);
  return client.Patch(path, body, token);
}

// The client never judges a status or a body: each comes back whole, bytes as sent, even
// when it spans many reads.
TEST_F(HttpClientTest, EachExchangeSendsExactlyItsRequestAndReturnsTheWholeReply) {
  const std::string binary("\0{\"t\":\"\xff\xfe\xc3\x28\"}\x01", 13);
  const struct {
    std::string verb, path, body, token;
    int status;
    std::string reply;
  } cases[] = {
      {"GET", "/v1/games", "", "access-1", 200, std::string(9000, '.')},
      {"GET", "/v1/memory/a%2Fb~c!$&'()*+,;=:@?q=%E2%9C%93", "", "", 200, binary},
      {"POST", "/v1/auth/login", R"({"email":"p@x.org"})", "", 401, R"({"error":"no"})"},
      {"PATCH", "/v1/memory/g", R"({"stage":"Act 2"})", "a.b.c", 500, std::string(5000, 'e')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.verb + " " + c.path);
    service_.Script(c.verb, c.path, Reply(c.status, c.reply));
    const HttpResponse response = Call(client_, c.verb, c.path, c.body, c.token);
    EXPECT_TRUE(response.ok);
    EXPECT_EQ(response.status, c.status);
    EXPECT_TRUE(response.body == c.reply);

    const test::RecordedRequest sent = service_.Requests().back();
    EXPECT_EQ(sent.method, c.verb);
    EXPECT_EQ(sent.path, c.path);
    EXPECT_EQ(sent.body, c.body);
    EXPECT_EQ(sent.Header("Content-Type"), "application/json");
    EXPECT_EQ(sent.Header("User-Agent"), "Hintwick/0.1");
    EXPECT_EQ(sent.Header("Accept"), std::nullopt);
    EXPECT_EQ(sent.Header("Authorization"),
              c.token.empty() ? std::nullopt : std::optional<std::string>("Bearer " + c.token));
  }
  EXPECT_FALSE(log_.Has("WARN"));
}

// A token holding a line break would smuggle its own headers into the request.
TEST_F(HttpClientTest, ATokenWithALineBreakIsNotSent) {
  service_.Script("GET", "/v1/games", Reply(200, "[]"));
  EXPECT_TRUE(client_.Get("/v1/games", "a1\r\nX-Injected: yes", 0).ok);
  const test::RecordedRequest sent = service_.Requests().back();
  EXPECT_EQ(sent.Header("Authorization"), std::nullopt);
  EXPECT_EQ(sent.Header("X-Injected"), std::nullopt);
  ExpectOneWarning("bearer token holds a line break; not sent");
}

// Only the scheme, host and port of the base URL count: its path, credentials and query
// never reach the wire.
TEST_F(HttpClientTest, TheBaseUrlGivesOnlySchemeHostAndPort) {
  const std::wstring port = std::to_wstring(service_.port());
  const struct {
    std::wstring url;
    std::string ready;
  } cases[] = {
      {L"http://player:secret@127.0.0.1:" + port + L"/api/base/?y=1",
       "net client ready: http://127.0.0.1:" + std::to_string(service_.port())},
      {L"http://127.0.0.1:8080/base", "net client ready: http://127.0.0.1:8080"},
      {L"https://service.example.invalid/v1",
       "net client ready: https://service.example.invalid:443"},
  };
  service_.Script("GET", "/v1/games", Reply(200, "[]"));
  for (const auto& c : cases) {
    log_.Clear();
    ASSERT_TRUE(client_.Init(c.url));
    EXPECT_EQ(log_.Count(" INFO  " + c.ready + "\r\n"), 1u) << log_.Text();
  }
  ASSERT_TRUE(client_.Init(cases[0].url));
  EXPECT_EQ(client_.Get("/v1/games", "").body, "[]");
  EXPECT_EQ(service_.Requests().back().path, "/v1/games");
  EXPECT_EQ(service_.Requests().back().Header("Authorization"), std::nullopt);
}

// A failed Init still closes the previous session: nothing goes out to the old address.
TEST_F(HttpClientTest, AnUnparsableBaseUrlFailsAndLeavesNoSession) {
  EXPECT_FALSE(client_.Init(L"not a url"));
  EXPECT_TRUE(log_.Has(" ERROR could not parse base URL 'not a url' (")) << log_.Text();
  EXPECT_FALSE(client_.Get("/v1/games", "").ok);
  EXPECT_EQ(service_.RequestCount(), 0u);
}

// Each ends not ok, status 0, after at most the time-out the caller chose, with one warning.
TEST_F(HttpClientTest, AnExchangeThatGetsNoUsableReplyIsNotOk) {
  test::ScriptedReply silent;
  silent.never_answer = true;
  const struct {
    const char* what;
    std::string verb;
    test::ScriptedReply reply;
    std::string warning;
    bool refused = false;
  } cases[] = {
      {"refused", "GET", Reply(200), "GET /v1/x failed: [1-9][0-9]*", true},
      {"refused", "POST", Reply(200), "POST /v1/x send failed: [1-9][0-9]*", true},
      {"another protocol", "GET", test::Raw("SSH-2.0-OpenSSH_9.6\r\n\xff\xfe"),
       "GET /v1/x failed: [1-9][0-9]*"},
      {"silent", "GET", silent, "GET /v1/x failed: [1-9][0-9]*"},
      {"over the cap", "GET", Reply(200, std::string(kMaxResponseBytes + 1, 'x')),
       "GET /v1/x reply over 32 MiB; dropped"},
  };
  for (const auto& c : cases) {
    if (!c.refused) service_.Script(c.verb, "/v1/x", c.reply);
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.what) + " " + c.verb);
    if (c.refused) {
      Unreachable();
    } else {
      ASSERT_TRUE(client_.Init(service_.BaseUrl()));
      log_.Clear();
    }
    const HttpResponse response = Call(client_, c.verb, "/v1/x", "{}", "t", 300);
    EXPECT_FALSE(response.ok);
    EXPECT_EQ(response.status, 0);
    EXPECT_TRUE(response.body.empty());
    ExpectOneWarning(c.warning);
  }
}

// The head arrived, so the response counts; the body keeps what came before the cut.
TEST_F(HttpClientTest, ABodyCutShortKeepsWhatArrived) {
  service_.Script("GET", "/v1/x",
                  test::Raw("HTTP/1.1 200 OK\r\nContent-Length: 9000\r\n\r\n" +
                            std::string(5000, 'b')));
  const HttpResponse response = client_.Get("/v1/x", "", 5000);
  EXPECT_TRUE(response.ok);
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, std::string(response.body.size(), 'b'));
}

}  // namespace
}  // namespace qn
