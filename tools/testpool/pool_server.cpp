#include "testpool/pool_server.h"

#include <httplib.h>
#include <sys/socket.h>

#include <chrono>

#include <fmt/format.h>

#include "testpool/pool_control.h"

namespace aza::testpool {

namespace {

void send(const RpcReply& reply, httplib::Response& res) {
  res.status = reply.status;
  if (!reply.drop) {
    res.set_content(reply.body, reply.content_type.c_str());
    return;
  }
  // Promise a body, then fail to write it: the peer sees the head and a
  // connection closed early, the way a crashing or cut-off pool looks.
  res.set_content_provider(reply.body.size() + 1, reply.content_type.c_str(),
                           [](size_t, size_t, httplib::DataSink&) { return false; });
}

}  // namespace

PoolServer::PoolServer(TestPool& pool) : pool_(pool), server_(std::make_unique<httplib::Server>()) {
  const int threads = pool_.config().http_threads > 0 ? pool_.config().http_threads : 1;
  // Each long poll holds a worker thread for its whole wait.
  server_->new_task_queue = [threads] { return new httplib::ThreadPool(static_cast<size_t>(threads)); };
  server_->set_keep_alive_max_count(1000);
  server_->set_keep_alive_timeout(30);
  server_->set_tcp_nodelay(true);
  // Requests are small JSON objects; a peer may not make us buffer more.
  server_->set_payload_max_length(1 << 20);
  // The library's default also sets SO_REUSEPORT, which lets a second pool
  // bind the same port and silently take half of the connections; a test
  // that picked a busy port must fail instead.
  server_->set_socket_options([](socket_t sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });

  server_->Get("/stats", [this](const httplib::Request&, httplib::Response& res) {
    res.set_content(pool_.stats_json().dump(2), "application/json");
  });
  server_->Post("/control", [this](const httplib::Request& req, httplib::Response& res) {
    nlohmann::json command;
    try {
      command = nlohmann::json::parse(req.body);
    } catch (const nlohmann::json::exception& e) {
      res.status = 400;
      res.set_content(fmt::format("control: {}\n", e.what()), "text/plain");
      return;
    }
    if (auto applied = apply_control(pool_, command); !applied) {
      res.status = 400;
      res.set_content(fmt::format("control: {}\n", applied.error()), "text/plain");
      return;
    }
    res.set_content("{\"ok\":true}", "application/json");
  });
  server_->Post(".*",
                [this](const httplib::Request& req, httplib::Response& res) { send(pool_.handle(req.body), res); });
}

PoolServer::~PoolServer() { stop(); }

Result<int> PoolServer::start(const std::string& host, int port) {
  if (thread_.joinable()) return fail("test pool already started");
  int bound = port;
  if (port == 0) {
    bound = server_->bind_to_any_port(host);
    if (bound < 0) return fail("cannot listen on {}: no free port", host);
  } else if (!server_->bind_to_port(host, port)) {
    return fail("cannot listen on {}:{}", host, port);
  }
  host_ = host;
  port_ = bound;
  listening_done_ = false;
  thread_ = std::thread([this] {
    server_->listen_after_bind();
    listening_done_ = true;
  });
  // A stop that comes before the listening loop has started would be lost
  // and leave the loop running forever; wait until it runs.
  while (!server_->is_running() && !listening_done_) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return bound;
}

void PoolServer::stop() {
  pool_.shutdown();
  if (thread_.joinable()) {
    server_->stop();
    thread_.join();
  }
}

std::string PoolServer::url() const { return fmt::format("http://{}:{}/", host_, port_); }

}  // namespace aza::testpool
