#include "pool/rpc_client.h"

#include <gtest/gtest.h>
#include <fmt/format.h>
#include <httplib.h>

#include <atomic>
#include <cstdlib>
#include <future>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "case_name.h"

namespace aza {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// A pool endpoint on loopback whose answer each test chooses. It records the
// request bodies and the client port of each request, which tells apart the
// TCP connections the client opened.
class TestPool {
 public:
  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

  TestPool() {
    server_.new_task_queue = [] { return new httplib::ThreadPool(16); };
    server_.set_keep_alive_max_count(100000);
    server_.set_keep_alive_timeout(30);
    // Without it the split head/body writes wait for a delayed ACK (40 ms).
    server_.set_tcp_nodelay(true);
    const auto on_request = [this](const httplib::Request& req, httplib::Response& res) {
      Handler handler;
      {
        std::lock_guard lock(mutex_);
        bodies_.push_back(req.body);
        paths_.push_back(req.path);
        content_types_.push_back(req.get_header_value("Content-Type"));
        agents_.push_back(req.get_header_value("User-Agent") + " | " + req.get_header_value("Accept"));
        ports_.insert(req.remote_port);
        handler = handler_;
      }
      handler(req, res);
    };
    server_.Post(".*", on_request);
    server_.Get(".*", on_request);
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // stop() is a no-op until the accept loop runs.
    while (!server_.is_running()) std::this_thread::sleep_for(1ms);
  }
  ~TestPool() {
    server_.stop();
    thread_.join();
  }

  void answer(Handler handler) {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
  }
  void answer(int status, std::string body) {
    answer([status, body = std::move(body)](const httplib::Request&, httplib::Response& res) {
      res.status = status;
      res.set_content(body, "application/json");
    });
  }

  [[nodiscard]] std::string url(std::string_view path = "/") const {
    return fmt::format("http://127.0.0.1:{}{}", port_, path);
  }
  [[nodiscard]] int port() const { return port_; }
  std::vector<std::string> bodies() {
    std::lock_guard lock(mutex_);
    return bodies_;
  }
  std::vector<std::string> paths() {
    std::lock_guard lock(mutex_);
    return paths_;
  }
  std::vector<std::string> content_types() {
    std::lock_guard lock(mutex_);
    return content_types_;
  }
  // "User-Agent | Accept" of each request.
  std::vector<std::string> agents() {
    std::lock_guard lock(mutex_);
    return agents_;
  }
  size_t connections() {
    std::lock_guard lock(mutex_);
    return ports_.size();
  }

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  std::mutex mutex_;
  Handler handler_ = [](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"result":true})", "application/json");
  };
  std::vector<std::string> bodies_;
  std::vector<std::string> paths_;
  std::vector<std::string> content_types_;
  std::vector<std::string> agents_;
  std::set<int> ports_;
};

std::string outcome_text(const RpcOutcome& outcome) {
  return outcome ? "ok " + outcome.value().dump() : pool_error_text(outcome.error());
}

PoolClient make_client(const std::string& url, std::chrono::milliseconds timeout = 5s) {
  return PoolClient(url, "qzAddr", "rig1", timeout, false);
}

TEST(PoolClient, SendsTheEnvelopeWithSortedMembersAndPerClientIds) {
  TestPool pool;
  PoolClient first = make_client(pool.url());
  PoolClient second = make_client(pool.url());
  const json params{{"worker", "rig1"}, {"address", "qzAddr"}, {"wait_ms", 50}};
  ASSERT_TRUE(first.rpc_call("quantus_getBlockTemplate", params));
  ASSERT_TRUE(first.rpc_call("quantus_submitWork", json::object()));
  ASSERT_TRUE(second.rpc_call("quantus_getBlockTemplate", params));
  const auto bodies = pool.bodies();
  ASSERT_EQ(bodies.size(), 3u);
  EXPECT_EQ(bodies[0], R"({"id":1,"jsonrpc":"2.0","method":"quantus_getBlockTemplate",)"
                       R"("params":{"address":"qzAddr","wait_ms":50,"worker":"rig1"}})");
  EXPECT_EQ(bodies[1], R"({"id":2,"jsonrpc":"2.0","method":"quantus_submitWork","params":{}})");
  EXPECT_EQ(json::parse(bodies[2])["id"], 1);  // ids count per client
  for (const auto& type : pool.content_types()) EXPECT_EQ(type, "application/json");
  for (const auto& agent : pool.agents()) EXPECT_EQ(agent, "ureq/2.12.1 | */*");
}

TEST(PoolClient, InvalidUtf8InParamsIsSentReplacedRatherThanFailing) {
  TestPool pool;
  PoolClient client = make_client(pool.url());
  ASSERT_TRUE(client.rpc_call("m", json{{"worker", std::string("r\xff")}}));
  EXPECT_EQ(pool.bodies().at(0),
            "{\"id\":1,\"jsonrpc\":\"2.0\",\"method\":\"m\",\"params\":{\"worker\":\"r\xEF\xBF\xBD\"}}");
}

struct Answer {
  std::string name;
  int status;
  std::string body;
  std::string expected;  // exact text, or prefix when `prefix_only`
  bool prefix_only = false;
};

void PrintTo(const Answer& a, std::ostream* os) { *os << a.name; }

class Outcomes : public ::testing::TestWithParam<Answer> {
 protected:
  static TestPool& pool() {
    static TestPool shared;
    return shared;
  }
};

TEST_P(Outcomes, AreClassifiedWithTheirTexts) {
  const Answer& a = GetParam();
  pool().answer(a.status, a.body);
  PoolClient client = make_client(pool().url());
  const std::string text = outcome_text(client.rpc_call("m", json::object()));
  if (a.prefix_only) {
    EXPECT_EQ(text.substr(0, a.expected.size()), a.expected) << text;
  } else {
    EXPECT_EQ(text, a.expected);
  }
}

std::string repeat(std::string_view unit, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += unit;
  return out;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Outcomes,
    ::testing::Values(
        Answer{"result_number", 200, R"({"jsonrpc":"2.0","id":9,"result":5})", "ok 5"},
        Answer{"result_null", 200, R"({"result":null})", "ok null"},
        Answer{"null_error_and_result", 200, R"({"error":null,"result":5})", "ok 5"},
        Answer{"surrounding_space", 200, " \n {\"result\":[1]} \r\n", "ok [1]"},
        Answer{"error_wins", 200, R"({"error":{"code":-32011,"message":"no job"},"result":1})", "RPC -32011: no job"},
        Answer{"error_string", 200, R"({"error":"bad"})", "RPC 0: "},
        Answer{"error_number", 200, R"({"error":7,"result":1})", "RPC 0: "},
        Answer{"code_float", 200, R"({"error":{"code":1.5,"message":"m"}})", "RPC 0: m"},
        Answer{"code_exponent", 200, R"({"error":{"code":1e3,"message":"m"}})", "RPC 0: m"},
        Answer{"code_too_big", 200, R"({"error":{"code":9223372036854775808,"message":"m"}})", "RPC 0: m"},
        Answer{"code_max", 200, R"({"error":{"code":9223372036854775807}})", "RPC 9223372036854775807: "},
        Answer{"code_min", 200, R"({"error":{"code":-9223372036854775808}})", "RPC -9223372036854775808: "},
        Answer{"message_not_string", 200, R"({"error":{"code":-1,"message":5}})", "RPC -1: "},
        Answer{"array_body", 200, "[1,2]", "network: réponse sans result"},
        Answer{"no_result", 200, R"({"id":1})", "network: réponse sans result"},
        Answer{"null_error_only", 200, R"({"error":null})", "network: réponse sans result"},
        Answer{"not_json", 200, "hello", "network: JSON illisible: Failed to read JSON: ", true},
        Answer{"empty_200", 200, "", "network: JSON illisible: Failed to read JSON: ", true},
        Answer{"two_values", 200, R"({"result":1} {"result":2})",
               "network: JSON illisible: Failed to read JSON: ", true},
        Answer{"truncated", 200, R"({"result":{"a":)", "network: JSON illisible: Failed to read JSON: ", true},
        Answer{"bad_utf8_string", 200, "{\"result\":\"\xff\"}", "network: JSON illisible: Failed to read JSON: ", true},
        Answer{"deep_nesting", 200, repeat("[", 200000) + repeat("]", 200000),
               "network: JSON illisible: Failed to read JSON: nesting deeper than 128 levels"},
        Answer{"nesting_at_limit", 200, "{\"result\":" + repeat("[", 127) + repeat("]", 127) + "}",
               "ok " + repeat("[", 127) + repeat("]", 127)},
        Answer{"status_500", 500, "boom", "network: HTTP 500: boom"},
        Answer{"status_404_empty", 404, "", "network: HTTP 404: "},
        Answer{"status_400_json", 400, R"({"result":1})", R"(network: HTTP 400: {"result":1})"},
        Answer{"error_body_300_chars", 503, repeat("\xC3\xA9", 300), "network: HTTP 503: " + repeat("\xC3\xA9", 200)},
        Answer{"error_body_bad_utf8", 500,
               "a\xff\xfe"
               "b",
               "network: HTTP 500: a\xEF\xBF\xBD\xEF\xBF\xBD"
               "b"},
        Answer{"error_body_huge", 502, std::string(MAX_BODY_BYTES + 1, 'x'), "network: HTTP 502: "},
        Answer{"error_body_at_limit", 502, std::string(MAX_BODY_BYTES, 'y'),
               "network: HTTP 502: " + std::string(200, 'y')},
        Answer{"success_body_huge", 200, "{\"result\":\"" + std::string(MAX_BODY_BYTES, 'z') + "\"}",
               "network: JSON illisible: Failed to read JSON: answer larger than 10485760 bytes"}),
    test::ByName());

TEST(PoolClient, OnlyPlainHttpIsReachable) {
  TestPool pool;
  for (const std::string& url :
       {fmt::format("https://127.0.0.1:{}/", pool.port()), fmt::format("ftp://127.0.0.1:{}/", pool.port()),
        fmt::format("127.0.0.1:{}", pool.port()), std::string("")}) {
    PoolClient client = make_client(url);
    const RpcOutcome outcome = client.rpc_call("m", json::object());
    ASSERT_FALSE(outcome) << url;
    EXPECT_TRUE(outcome.error().is_network()) << url;
  }
  EXPECT_TRUE(pool.bodies().empty());
  PoolClient upper = make_client(fmt::format("HTTP://127.0.0.1:{}/", pool.port()));
  EXPECT_TRUE(upper.rpc_call("m", json::object()));
}

TEST(PoolClient, ConnectionRefusedIsANetworkError) {
  int port;
  {
    TestPool closed;  // take a free port, then close it
    port = closed.port();
  }
  PoolClient client = make_client(fmt::format("http://127.0.0.1:{}/", port));
  const RpcOutcome outcome = client.rpc_call("m", json::object());
  ASSERT_FALSE(outcome);
  EXPECT_TRUE(outcome.error().is_network());
  EXPECT_NE(pool_error_text(outcome.error()), "network: ");
}

TEST(PoolClient, FollowsAtMostFiveRedirects) {
  TestPool pool;
  // /hop/N sends the call on to /hop/N-1; /hop/0 answers. 307 keeps the POST.
  pool.answer([](const httplib::Request& req, httplib::Response& res) {
    const int n = std::stoi(req.path.substr(5));
    if (n == 0) {
      res.set_content(R"({"result":"arrived"})", "application/json");
    } else {
      res.status = 307;
      res.set_header("Location", fmt::format("/hop/{}", n - 1));
    }
  });
  PoolClient five = make_client(pool.url("/hop/5"));
  EXPECT_EQ(outcome_text(five.rpc_call("m", json::object())), R"(ok "arrived")");
  EXPECT_EQ(pool.paths().size(), 6u);
  PoolClient six = make_client(pool.url("/hop/6"));
  const RpcOutcome outcome = six.rpc_call("m", json::object());
  ASSERT_FALSE(outcome);
  EXPECT_TRUE(outcome.error().is_network());
  EXPECT_EQ(pool.paths().size(), 12u);                     // six more requests, the seventh never made
  EXPECT_EQ(pool.bodies().back(), pool.bodies().front());  // the POST body followed
}

class RedirectStatus : public testing::TestWithParam<int> {};

// Whatever the status, the call arrives at the new place as the same POST
// with the same body, and the credentials of the first URL stay behind.
TEST_P(RedirectStatus, KeepsThePostAndItsBodyButNotTheCredentials) {
  TestPool target;
  std::mutex mutex;
  std::vector<std::string> seen;  // method and Authorization at the target
  target.answer([&](const httplib::Request& req, httplib::Response& res) {
    {
      std::lock_guard lock(mutex);
      seen.push_back(req.method + " " + req.get_header_value("Authorization"));
    }
    if (req.method == "POST" && !req.body.empty()) {
      res.set_content(R"({"result":"posted"})", "application/json");
    } else {
      res.set_content(R"({"result":"answered a bodiless GET"})", "application/json");
    }
  });
  TestPool front;
  const std::string location = target.url("/rpc");
  const int status = GetParam();
  front.answer([&](const httplib::Request&, httplib::Response& res) {
    res.status = status;
    res.set_header("Location", location);
  });
  PoolClient client = make_client(fmt::format("http://user:secret@127.0.0.1:{}/", front.port()));
  EXPECT_EQ(outcome_text(client.rpc_call("m", json{{"k", 1}})), R"(ok "posted")");
  ASSERT_EQ(target.bodies().size(), 1u);
  EXPECT_EQ(target.bodies()[0], front.bodies()[0]);
  std::lock_guard lock(mutex);
  EXPECT_EQ(seen, std::vector<std::string>{"POST "});
}

INSTANTIATE_TEST_SUITE_P(Statuses, RedirectStatus, testing::Values(301, 302, 303, 307, 308),
                         [](const auto& info) { return "http_" + std::to_string(info.param); });

TEST(PoolClient, RedirectToAnotherSchemeIsRefused) {
  TestPool pool;
  pool.answer([](const httplib::Request&, httplib::Response& res) {
    res.status = 307;
    res.set_header("Location", "https://127.0.0.1:1/");
  });
  PoolClient client = make_client(pool.url());
  const RpcOutcome outcome = client.rpc_call("m", json::object());
  ASSERT_FALSE(outcome);
  EXPECT_TRUE(outcome.error().is_network());
}

TEST(PoolClient, IgnoresProxySettingsOfTheEnvironment) {
  TestPool pool;
  ::setenv("http_proxy", "http://127.0.0.1:1", 1);
  ::setenv("HTTP_PROXY", "http://127.0.0.1:1", 1);
  PoolClient client = make_client(pool.url());
  const RpcOutcome outcome = client.rpc_call("m", json::object());
  ::unsetenv("http_proxy");
  ::unsetenv("HTTP_PROXY");
  EXPECT_EQ(outcome_text(outcome), "ok true");
}

TEST(PoolClient, SilentPoolTimesOutAsANetworkError) {
  TestPool pool;
  // The pool answers only once the client has given up (or after ten
  // seconds, so that a client that never gives up gets its answer and fails).
  std::promise<void> client_done;
  pool.answer([done = client_done.get_future().share()](const httplib::Request&, httplib::Response& res) {
    (void)done.wait_for(std::chrono::seconds(10));
    res.set_content(R"({"result":1})", "application/json");
  });
  PoolClient client = make_client(pool.url(), 200ms);
  const RpcOutcome outcome = client.rpc_call("m", json::object());
  client_done.set_value();
  ASSERT_FALSE(outcome) << "the client waited for the answer";
  EXPECT_TRUE(outcome.error().is_network());
  EXPECT_EQ(pool_error_text(outcome.error()).find("JSON"), std::string::npos);
}

// Head at once, then one byte of body every 40 ms, longer than the timeout.
void drip(httplib::Response& res, int status) {
  res.status = status;
  res.set_chunked_content_provider("application/json", [](size_t offset, httplib::DataSink& sink) {
    if (offset > 100) return false;
    std::this_thread::sleep_for(40ms);
    sink.write(offset == 0 ? "{" : " ", 1);
    return true;
  });
}

TEST(PoolClient, SlowDripIsCutByTheOverallTimeout) {
  TestPool pool;
  pool.answer([](const httplib::Request&, httplib::Response& res) { drip(res, 200); });
  PoolClient client = make_client(pool.url(), 300ms);
  const std::string text = outcome_text(client.rpc_call("m", json::object()));
  EXPECT_EQ(text.rfind("network: JSON illisible: ", 0), 0u) << text;
  EXPECT_EQ(text.find("Failed to read JSON"), std::string::npos) << text;  // a time-out shows its own text

  pool.answer([](const httplib::Request&, httplib::Response& res) { drip(res, 500); });
  EXPECT_EQ(outcome_text(client.rpc_call("m", json::object())), "network: HTTP 500: ");
}

TEST(PoolClient, ReusesOneConnectionForSequentialCalls) {
  TestPool pool;
  PoolClient client = make_client(pool.url());
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(client.rpc_call("m", json::object()));
  EXPECT_EQ(pool.connections(), 1u);
  // An error answer keeps the connection too.
  pool.answer(500, "x");
  EXPECT_FALSE(client.rpc_call("m", json::object()));
  EXPECT_EQ(pool.connections(), 1u);
}

TEST(PoolClient, ConcurrentCallersShareOneClientWithAConnectionEach) {
  TestPool pool;
  PoolClient client = make_client(pool.url());
  constexpr int THREADS = 4, CALLS = 25;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < THREADS; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < CALLS; ++i) {
        if (!client.rpc_call("m", json::object())) failures.fetch_add(1);
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_LE(pool.connections(), static_cast<size_t>(THREADS));
  std::set<uint64_t> ids;
  for (const auto& body : pool.bodies()) ids.insert(json::parse(body)["id"].get<uint64_t>());
  EXPECT_EQ(ids.size(), static_cast<size_t>(THREADS * CALLS));
  EXPECT_EQ(*ids.begin(), 1u);
  EXPECT_EQ(*ids.rbegin(), static_cast<uint64_t>(THREADS * CALLS));
}

}  // namespace
}  // namespace aza
