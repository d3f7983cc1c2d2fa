// The view's HTTP server: on 127.0.0.1 only, every request carrying the token of its address and
// a Host header that names this machine's loopback, so that neither another user of the machine
// nor a web page the browser shows (by DNS rebinding or otherwise) can drive it.
#pragma once

#include <memory>
#include <string>

#include "ViewApi.h"

namespace rp {

// 128 random bits as 32 hexadecimal digits.
std::string NewToken();

class TViewServer {
 public:
  // Listens on 127.0.0.1:`port`, or on a free port when it is 0. Throws Exception when it cannot.
  TViewServer(TViewApi& api, std::string token, int port);
  ~TViewServer();
  TViewServer(const TViewServer&) = delete;
  TViewServer& operator=(const TViewServer&) = delete;

  int Port() const { return port_; }
  // http://127.0.0.1:PORT/?token=TOKEN
  std::string Address() const;

  // Answers requests until Stop is called, from any thread.
  void Run();
  void Stop();

 private:
  struct TImpl;
  std::unique_ptr<TImpl> impl_;
  std::string token_;
  int port_ = 0;
};

}  // namespace rp
