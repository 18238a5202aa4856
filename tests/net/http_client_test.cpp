#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "net/http_client.h"
#include "net_fixture.h"

namespace qn {
namespace {

using HttpClientTest = NetTest;
using Strings = std::vector<std::string>;

HttpResponse Call(HttpClient& client, const std::string& verb, const std::string& path,
                  const std::string& body, const std::string& token) {
  if (verb == "GET") return client.Get(path, token);
  if (verb == "POST") return client.Post(path, body, token);
  return client.Patch(path, body, token);
}

size_t HeaderIndex(const test::RecordedRequest& request, const std::string& name) {
  const auto found = std::find_if(request.headers.begin(), request.headers.end(),
                                  [&](const auto& header) { return header.first == name; });
  return static_cast<size_t>(found - request.headers.begin());
}

TEST_F(HttpClientTest, EachExchangeSendsExactlyItsRequest) {
  const struct {
    std::string verb, path, body, token;
  } cases[] = {
      {"GET", "/v1/games", "", "access-1"},
      {"GET", "/v1/version", "", ""},
      {"POST", "/v1/auth/login", R"({"email":"p@example.org","password":"pw"})", ""},
      {"POST", "/v1/auth/logout", "", "access-2"},
      {"PATCH", "/v1/memory/hollow-game", R"({"stage":"Act 2","spoilers_ok":false})", "a.b.c"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.verb + " " + c.path);
    service_.Script(c.verb, c.path, Reply(200, "reply to " + c.path));
    const HttpResponse response = Call(client_, c.verb, c.path, c.body, c.token);
    EXPECT_TRUE(response.ok);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, "reply to " + c.path);

    const test::RecordedRequest sent = service_.Requests().back();
    EXPECT_EQ(sent.method, c.verb);
    EXPECT_EQ(sent.path, c.path);
    EXPECT_EQ(sent.body, c.body);
    EXPECT_EQ(sent.Header("Content-Type"), "application/json");
    EXPECT_EQ(sent.Header("User-Agent"), "Hintwick/0.1");
    EXPECT_EQ(sent.Header("Host"), "127.0.0.1:" + Port());
    EXPECT_NE(sent.Header("Accept").value_or(""), "text/event-stream");
    if (c.token.empty()) {
      EXPECT_EQ(sent.Header("Authorization"), std::nullopt);
    } else {
      EXPECT_EQ(sent.Header("Authorization"), "Bearer " + c.token);
      EXPECT_LT(HeaderIndex(sent, "Content-Type"), HeaderIndex(sent, "Authorization"));
    }
  }
  EXPECT_EQ(service_.RequestCount(), std::size(cases));
}

TEST_F(HttpClientTest, ATokenWithALineBreakIsNotSent) {
  service_.Script("GET", "/v1/games", Reply(200, "[]"));
  EXPECT_TRUE(client_.Get("/v1/games", "a1\r\nX-Injected: yes", 0).ok);
  const test::RecordedRequest sent = service_.Requests().back();
  EXPECT_EQ(sent.Header("Authorization"), std::nullopt);
  EXPECT_EQ(sent.Header("X-Injected"), std::nullopt);
  EXPECT_EQ(LogMessages("WARN "),
            std::vector<std::string>{"bearer token holds a line break; not sent"});
}

TEST_F(HttpClientTest, PathIsSentAsGiven) {
  const std::string path = "/v1/memory/a%2Fb~c_d-e.f!$&'()*+,;=:@?q=%20&r=%E2%9C%93";
  service_.Script("GET", path, Reply(200, "{}"));
  EXPECT_EQ(client_.Get(path, "").status, 200);
  EXPECT_EQ(service_.Requests().at(0).path, path);
}

// The client never judges a status: each comes back with its body, read whole even when it
// spans many reads.
TEST_F(HttpClientTest, EveryStatusComesBackWithItsWholeBody) {
  for (const int status : {200, 401, 409, 500, 503}) {
    SCOPED_TRACE(status);
    std::string body = "{\"error\":\"status " + std::to_string(status) + "\",\"pad\":\"";
    body += std::string(9000 + static_cast<size_t>(status), '.') + "\"}";
    const std::string path = "/v1/status/" + std::to_string(status);
    service_.Script("POST", path, Reply(status, body));
    const HttpResponse response = client_.Post(path, "{}", "t");
    EXPECT_TRUE(response.ok);
    EXPECT_EQ(response.status, status);
    EXPECT_EQ(response.body, body);
  }
  EXPECT_TRUE(LogMessages("WARN ").empty());
}

// Only the scheme, host and port of the base URL count: its path, credentials, query and
// fragment never reach the wire.
TEST_F(HttpClientTest, BaseUrlKeepsOnlySchemeHostAndPort) {
  const std::wstring port = std::to_wstring(service_.port());
  const std::wstring urls[] = {
      L"http://127.0.0.1:" + port + L"/api/base/",
      L"http://127.0.0.1:" + port + L"/v1/",
      L"http://player:secret@127.0.0.1:" + port + L"/x?y=1#z",
  };
  service_.Script("GET", "/v1/games", Reply(200, "[]"));
  for (const std::wstring& url : urls) {
    ASSERT_TRUE(client_.Init(url));
    EXPECT_EQ(client_.Get("/v1/games", "").body, "[]");
    const test::RecordedRequest sent = service_.Requests().back();
    EXPECT_EQ(sent.path, "/v1/games");
    EXPECT_EQ(sent.Header("Authorization"), std::nullopt);
  }
}

TEST_F(HttpClientTest, ReadyLineNamesSchemeHostAndPort) {
  const struct {
    std::wstring url;
    std::string line;
  } cases[] = {
      {service_.BaseUrl() + L"/base/path", "net client ready: http://127.0.0.1:" + Port()},
      {L"http://127.0.0.1:8080/base", "net client ready: http://127.0.0.1:8080"},
      {L"https://service.example.invalid/v1",
       "net client ready: https://service.example.invalid:443"},
      {L"http://service.example.invalid", "net client ready: http://service.example.invalid:80"},
  };
  for (const auto& c : cases) {
    RestartLog();
    ASSERT_TRUE(client_.Init(c.url));
    EXPECT_EQ(LogMessages("INFO "), Strings{c.line});
  }
}

// A failed Init still closes the previous session: nothing goes out to the old address.
TEST_F(HttpClientTest, UnparsableBaseUrlFailsAndLeavesNoSession) {
  for (const std::wstring url : {L"not a url", L"", L"://127.0.0.1/"}) {
    RestartLog();
    EXPECT_FALSE(client_.Init(url));
    const Strings errors = LogMessages("ERROR");
    ASSERT_EQ(errors.size(), 1u);
    const std::string expected =
        "could not parse base URL '" + std::string(url.begin(), url.end()) + "' \\([1-9][0-9]*\\)";
    EXPECT_TRUE(std::regex_match(errors[0], std::regex(expected))) << errors[0];
    EXPECT_FALSE(client_.Get("/v1/games", "").ok);
  }
  EXPECT_EQ(service_.RequestCount(), 0u);
}

TEST_F(HttpClientTest, RefusedConnectionIsNotOkWithOneWarning) {
  ASSERT_TRUE(client_.Init(L"http://127.0.0.1:" + std::to_wstring(test::UnusedLoopbackPort())));
  const struct {
    std::string verb, prefix;
  } cases[] = {
      {"GET", "GET /v1/games failed: "},
      {"POST", "POST /v1/games send failed: "},
      {"PATCH", "PATCH /v1/games send failed: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.verb);
    RestartLog();
    const HttpResponse response = Call(client_, c.verb, "/v1/games", "{}", "token");
    EXPECT_FALSE(response.ok);
    EXPECT_EQ(response.status, 0);
    EXPECT_EQ(response.body, "");
    const Strings warnings = LogMessages("WARN ");
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_TRUE(std::regex_match(warnings[0], std::regex(c.prefix + "[1-9][0-9]*"))) << warnings[0];
  }
}

// Exchanges from several threads share the session and nothing else.
TEST_F(HttpClientTest, ExchangesRunSideBySide) {
  constexpr int kThreads = 4;
  constexpr int kEach = 6;
  for (int t = 0; t < kThreads; ++t) {
    service_.Script("GET", "/v1/t/" + std::to_string(t), Reply(200, "body " + std::to_string(t)));
  }
  std::atomic<int> right{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        const HttpResponse r = client_.Get("/v1/t/" + std::to_string(t), "");
        if (r.ok && r.status == 200 && r.body == "body " + std::to_string(t)) ++right;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(right.load(), kThreads * kEach);
}

}  // namespace
}  // namespace qn
