// The test pool over real HTTP: JSON-RPC on POST to any path, the pool's
// accounting on GET /stats, steering on POST /control (pool_control.h).
//
// Runs its own listening thread, so a test can start it on an ephemeral port,
// point a miner's clients at `url()` and read the accounting afterwards.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "common/error.h"
#include "testpool/test_pool.h"

namespace httplib {
class Server;
}

namespace aza::testpool {

class PoolServer {
 public:
  explicit PoolServer(TestPool& pool);
  ~PoolServer();
  PoolServer(const PoolServer&) = delete;
  PoolServer& operator=(const PoolServer&) = delete;

  // Binds host:port (port 0: any free port) and serves in the background.
  // Returns the bound port.
  Result<int> start(const std::string& host, int port);
  // Wakes the pool's waiting requests, then stops listening and joins.
  void stop();

  // "http://host:port/".
  [[nodiscard]] std::string url() const;
  [[nodiscard]] int port() const { return port_; }

 private:
  TestPool& pool_;
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  std::atomic<bool> listening_done_{false};
  std::string host_;
  int port_ = 0;
};

}  // namespace aza::testpool
