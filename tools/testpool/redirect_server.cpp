/*
 * Answers every GET and POST on any path with one fixed status and a Location header, serving from
 * its own thread between start and stop.
 */
#include "testpool/redirect_server.h"

#include <httplib.h>

#include <chrono>

#include <fmt/format.h>

namespace aza::testpool {

RedirectServer::RedirectServer(int status, std::string target) : server_(std::make_unique<httplib::Server>()) {
  const auto redirect = [status, target = std::move(target)](const httplib::Request&, httplib::Response& res) {
    res.status = status;
    res.set_header("Location", target);
  };
  server_->Post(".*", redirect);
  server_->Get(".*", redirect);
}

RedirectServer::~RedirectServer() { stop(); }

Result<int> RedirectServer::start(const std::string& host, int port) {
  // Port 0 lets the library pick a free port; a failed fixed bind becomes -1, so both failures
  // share the one error below.
  const int bound = port == 0 ? server_->bind_to_any_port(host) : (server_->bind_to_port(host, port) ? port : -1);
  if (bound < 0) return fail("cannot listen on {}:{}", host, port);
  host_ = host;
  port_ = bound;
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return bound;
}

// Only a started thread is stopped and joined, so the destructor does nothing after a failed or
// absent start.
void RedirectServer::stop() {
  if (thread_.joinable()) {
    server_->stop();
    thread_.join();
  }
}

std::string RedirectServer::url() const { return fmt::format("http://{}:{}/", host_, port_); }

}  // namespace aza::testpool
