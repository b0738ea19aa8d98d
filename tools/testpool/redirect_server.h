// A front that answers every request with a redirect to the pool, for the
// miner's handling of pools behind 301, 302, 303 or 307.
#pragma once

#include <memory>
#include <string>
#include <thread>

#include "common/error.h"

namespace httplib {
class Server;
}

namespace aza::testpool {

class RedirectServer {
 public:
  // Every request gets `status` with "Location: `target`".
  RedirectServer(int status, std::string target);
  ~RedirectServer();
  RedirectServer(const RedirectServer&) = delete;
  RedirectServer& operator=(const RedirectServer&) = delete;

  // Binds host:port (0: any free port) and serves in the background.
  Result<int> start(const std::string& host, int port);
  void stop();
  [[nodiscard]] std::string url() const;

 private:
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  std::string host_;
  int port_ = 0;
};

}  // namespace aza::testpool
