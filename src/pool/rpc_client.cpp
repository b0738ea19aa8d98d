#include "pool/rpc_client.h"

#include <mutex>
#include <utility>
#include <vector>

#include <curl/curl.h>
#include <fmt/format.h>

#include "pool/rpc_answer.h"
#include "common/shown_text.h"
#include "pool/value_text.h"

namespace aza {
namespace {

void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// What one transfer collects through libcurl's callbacks.
struct Exchange {
  std::string body;
  bool body_too_large = false;
  // The head of the latest response has been read completely, so a failure
  // from here on happened while reading its body.
  bool head_done = false;
};

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto& ex = *static_cast<Exchange*>(user);
  const size_t n = size * count;
  if (n > MAX_BODY_BYTES - ex.body.size()) {
    ex.body_too_large = true;
    return 0;  // aborts the transfer: nothing more is read from this peer
  }
  ex.body.append(data, n);
  return n;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto& ex = *static_cast<Exchange*>(user);
  const std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) ex.head_done = false;
  if (line == "\r\n" || line == "\n") ex.head_done = true;
  return size * count;
}

bool is_plain_http(std::string_view url) {
  constexpr std::string_view scheme = "http://";
  if (url.size() < scheme.size()) return false;
  for (size_t i = 0; i < scheme.size(); ++i) {
    const char c = url[i];
    const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    if (lower != scheme[i]) return false;
  }
  return true;
}

// Failures that can happen after the head, while the body is coming in.
bool is_body_read_failure(CURLcode code) {
  return code == CURLE_OPERATION_TIMEDOUT || code == CURLE_RECV_ERROR || code == CURLE_PARTIAL_FILE ||
         code == CURLE_GOT_NOTHING;
}

// One libcurl easy handle with what it needs for its whole life.
struct CurlHandle {
  CURL* easy = nullptr;
  curl_slist* headers = nullptr;
  char error_text[CURL_ERROR_SIZE] = {};

  CurlHandle() = default;
  CurlHandle(const CurlHandle&) = delete;
  CurlHandle& operator=(const CurlHandle&) = delete;
  ~CurlHandle() {
    if (easy != nullptr) curl_easy_cleanup(easy);
    curl_slist_free_all(headers);
  }
};

}  // namespace

// Idle handles of one client. A call borrows one for its duration; the
// handle keeps its connection open for the next call that borrows it.
struct PoolClient::HandlePool {
  std::mutex mutex;
  std::vector<std::unique_ptr<CurlHandle>> idle;

  std::unique_ptr<CurlHandle> make(std::chrono::milliseconds timeout) {
    auto h = std::make_unique<CurlHandle>();
    h->easy = curl_easy_init();
    if (h->easy == nullptr) return nullptr;
    h->headers = curl_slist_append(nullptr, "Content-Type: application/json");
    // curl would otherwise wait for a "100 Continue" before larger bodies.
    h->headers = curl_slist_append(h->headers, "Expect:");
    CURL* e = h->easy;
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);  // several threads, no SIGALRM
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, h->error_text);
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, h->headers);
    curl_easy_setopt(e, CURLOPT_USERAGENT, HTTP_USER_AGENT);
    curl_easy_setopt(e, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(CONNECT_TIMEOUT.count()));
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, MAX_REDIRECTS);
    // A JSON-RPC call is a POST wherever it lands: turned into a GET without
    // body, as browsers do on 301, 302 and 303, it reaches no pool method, and
    // any answer to it would be taken for the pool's.
    curl_easy_setopt(e, CURLOPT_POSTREDIR, static_cast<long>(CURL_REDIR_POST_ALL));
    curl_easy_setopt(e, CURLOPT_UNRESTRICTED_AUTH, 0L);  // no credentials to other hosts
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http");
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http");
    curl_easy_setopt(e, CURLOPT_PROXY, "");  // ignore proxy settings of the environment
    curl_easy_setopt(e, CURLOPT_TCP_NODELAY, 1L);
    curl_easy_setopt(e, CURLOPT_MAXCONNECTS, 1L);
    curl_easy_setopt(e, CURLOPT_POST, 1L);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &on_body);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &on_header);
    return h;
  }

  std::unique_ptr<CurlHandle> borrow(std::chrono::milliseconds timeout) {
    {
      std::lock_guard lock(mutex);
      if (!idle.empty()) {
        auto h = std::move(idle.back());
        idle.pop_back();
        return h;
      }
    }
    return make(timeout);
  }

  void give_back(std::unique_ptr<CurlHandle> h) {
    std::lock_guard lock(mutex);
    idle.push_back(std::move(h));
  }
};

PoolClient::PoolClient(std::string url, std::string address, std::string worker,
                       std::chrono::milliseconds overall_timeout, bool is_dev)
    : url_(std::move(url)),
      address_(std::move(address)),
      worker_(std::move(worker)),
      timeout_(overall_timeout),
      agent_(std::make_unique<HandlePool>()),
      is_dev_(is_dev) {
  init_curl_once();
}

PoolClient::~PoolClient() = default;

RpcOutcome PoolClient::rpc_call(std::string_view method, const nlohmann::json& params) {
  const uint64_t id = next_id_.fetch_add(1, std::memory_order_relaxed);
  // nlohmann::json keeps object members sorted, which is the order the pool
  // expects them in: id, jsonrpc, method, params.
  const nlohmann::json envelope = {{"id", id}, {"jsonrpc", "2.0"}, {"method", method}, {"params", params}};
  const std::string request = compact_json(envelope);

  if (!is_plain_http(url_)) {
    return PoolError::network(fmt::format("unsupported URL \"{}\": only plain http:// pools are reachable", url_));
  }
  std::unique_ptr<CurlHandle> handle = agent_->borrow(timeout_);
  if (!handle) return PoolError::network("cannot create an HTTP client handle");

  Exchange ex;
  CURL* e = handle->easy;
  handle->error_text[0] = '\0';
  curl_easy_setopt(e, CURLOPT_URL, url_.c_str());
  curl_easy_setopt(e, CURLOPT_POSTFIELDS, request.data());
  curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.size()));
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &ex);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, &ex);
  const CURLcode code = curl_easy_perform(e);
  long status = 0;
  curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
  const std::string curl_text = handle->error_text[0] != '\0' ? handle->error_text : curl_easy_strerror(code);
  // Nothing of this call may outlive it in the handle.
  curl_easy_setopt(e, CURLOPT_WRITEDATA, nullptr);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, nullptr);
  curl_easy_setopt(e, CURLOPT_POSTFIELDS, nullptr);
  agent_->give_back(std::move(handle));

  if (code != CURLE_OK) {
    const bool in_body = ex.body_too_large ||
                         (ex.head_done && is_body_read_failure(code) && !(status >= 300 && status < 400));
    if (!in_body) return PoolError::network(curl_text);
    // An error body that cannot be read in full is shown empty.
    if (status >= 400) return PoolError::network(fmt::format("HTTP {}: ", status));
    if (ex.body_too_large) return unreadable_json(fmt::format("answer larger than {} bytes", MAX_BODY_BYTES));
    if (code == CURLE_OPERATION_TIMEDOUT) return PoolError::network("JSON illisible: " + curl_text);
    return unreadable_json(curl_text);
  }
  if (status >= 400) {
    return PoolError::network(fmt::format("HTTP {}: {}", status, quoted_text(ex.body)));
  }
  return classify_rpc_answer(ex.body);
}

}  // namespace aza
