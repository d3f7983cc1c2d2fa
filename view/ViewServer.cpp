#include "ViewServer.h"

#include <httplib.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <random>

#include "cli/system/Terminal.h"

namespace rp {

extern const char kViewPage[];  // view/page.html, built in

namespace {

bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;  // every byte compared, so that the time taken tells nothing
  for (std::size_t k = 0; k < a.size(); ++k) diff |= static_cast<unsigned char>(a[k] ^ b[k]);
  return diff == 0;
}

bool LoopbackHost(std::string host, int port) {
  for (char& c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // Built by appending: GCC 12 warns, wrongly, of overlapping copies in "text" + string.
  for (std::string name : {"127.0.0.1", "localhost"}) {
    if (host == name) return true;
    name += ':';
    name += std::to_string(port);
    if (host == name) return true;
  }
  return false;
}

void Send(httplib::Response& res, TApiAnswer&& a) {
  res.status = a.status;
  for (const auto& [name, value] : a.headers) res.set_header(name, value);
  res.set_header("Content-Type", a.type);
  res.body = std::move(a.body);  // a profile's answer is megabytes: moved, not copied
}

// The request's parameters. Each part of the query is one name=value: the library would read
// row=1=7 as row 7, and picture=0;row=1 as picture "0;row=1".
TQuery QueryOf(const httplib::Request& req) {
  const std::string_view target = req.target;
  const std::size_t mark = target.find('?');
  std::string_view query = mark == std::string_view::npos ? "" : target.substr(mark + 1);
  while (!query.empty()) {
    const std::string_view part = query.substr(0, query.find('&'));
    query.remove_prefix(std::min(query.size(), part.size() + 1));
    if (!part.empty() && (std::count(part.begin(), part.end(), '=') != 1 || part.front() == '=' ||
                          part.find(';') != std::string_view::npos))
      throw EBadRequest(
          400, "the query's part " + std::string(part.substr(0, 80)) + " is not one name=value");
  }
  return TQuery(req.params.begin(), req.params.end());
}

}  // namespace

std::string NewToken() {
  std::random_device device;  // /dev/urandom, or the processor's generator
  static const char kHex[] = "0123456789abcdef";
  std::string token;
  for (int k = 0; k < 4; ++k) {
    const std::uint32_t v = device();
    for (int shift = 28; shift >= 0; shift -= 4) token += kHex[(v >> shift) & 15];
  }
  return token;
}

namespace {

// A connection's request head (its request line and headers) must come whole within this time
// and this many bytes; the library bounds neither the time a head may take, read by read, nor the
// number of its headers, which it keeps in memory as they come.
constexpr int kHeadMilliseconds = 3000;
constexpr std::size_t kMostHeadBytes = 16 << 10;
constexpr int kReadMilliseconds = 2000, kWriteMilliseconds = 10000;

// Whether the socket is ready for `events` within `milliseconds`.
bool Ready(int sock, short events, int milliseconds) {
  pollfd p{sock, events, 0};
  int n;
  do n = poll(&p, 1, milliseconds);
  while (n < 0 && errno == EINTR);
  return n > 0;
}

// Whether the socket has bytes to read before `deadline`.
bool ReadableBy(int sock, std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now())
                        .count();
  return left > 0 && Ready(sock, POLLIN, static_cast<int>(left));
}

// A connection's stream for the library: the head already read, then the socket.
class THeadFirstStream final : public httplib::Stream {
 public:
  THeadFirstStream(int sock, std::string head) : sock_(sock), head_(std::move(head)) {}

  bool is_readable() const override {
    return at_ < head_.size() || Wait(POLLIN, kReadMilliseconds);
  }
  bool is_writable() const override { return Wait(POLLOUT, kWriteMilliseconds); }
  ssize_t read(char* ptr, std::size_t size) override {
    if (at_ < head_.size()) {
      const std::size_t n = std::min(size, head_.size() - at_);
      std::memcpy(ptr, head_.data() + at_, n);
      at_ += n;
      return static_cast<ssize_t>(n);
    }
    if (!Wait(POLLIN, kReadMilliseconds)) return -1;
    return recv(sock_, ptr, size, 0);
  }
  ssize_t write(const char* ptr, std::size_t size) override {
    if (!Wait(POLLOUT, kWriteMilliseconds)) return -1;
    return send(sock_, ptr, size, MSG_NOSIGNAL);
  }
  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    ip = "127.0.0.1", port = 0;  // the server listens on the loopback only
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    ip = "127.0.0.1", port = 0;
  }
  socket_t socket() const override { return sock_; }

 private:
  bool Wait(short events, int milliseconds) const { return Ready(sock_, events, milliseconds); }

  int sock_;
  std::string head_;
  std::size_t at_ = 0;
};

// The library's server, but for how it reads a connection: the head first, within
// kHeadMilliseconds and kMostHeadBytes, then one request, answered, and the connection closed.
class THeadGuardedServer final : public httplib::Server {
 private:
  bool process_and_close_socket(socket_t sock) override {
    bool done = false;
    if (std::optional<std::string> head = ReadHead(sock)) {
      THeadFirstStream stream(sock, std::move(*head));
      bool closed = false;
      done = process_request(stream, true, closed, [](httplib::Request&) {});
    }
    CloseGently(sock);
    return done;
  }

  // Closes after the answer: what the client sent that was not read (a body, a second request)
  // is read and dropped first, for a while, since closing a socket with bytes unread throws away
  // the end of the answer still on its way.
  static void CloseGently(int sock) {
    shutdown(sock, SHUT_WR);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(1000);
    char buffer[4096];
    for (std::size_t dropped = 0; dropped < (std::size_t{1} << 20);) {
      if (!ReadableBy(sock, deadline)) break;
      const ssize_t n = recv(sock, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      dropped += static_cast<std::size_t>(n);
    }
    close(sock);
  }

  // The bytes up to the end of the head and any after them, or none when the head does not come
  // whole in time (a 431 answers one too long).
  static std::optional<std::string> ReadHead(int sock) {
    std::string head;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kHeadMilliseconds);
    char buffer[4096];
    for (;;) {
      const std::size_t end = head.find("\r\n\r\n");
      if (end != std::string::npos && end + 4 <= kMostHeadBytes) break;
      if (head.size() >= kMostHeadBytes) {
        static const char kTooLarge[] =
            "HTTP/1.1 431 Request Header Fields Too Large\r\nConnection: close\r\n"
            "Content-Type: text/plain; charset=utf-8\r\nContent-Length: 45\r\n\r\n"
            "the request's head is longer than 16384 bytes\n";
        [[maybe_unused]] const ssize_t n =
            send(sock, kTooLarge, sizeof kTooLarge - 1, MSG_NOSIGNAL);
        return std::nullopt;
      }
      if (!ReadableBy(sock, deadline)) return std::nullopt;
      const ssize_t n =
          recv(sock, buffer, std::min(sizeof buffer, kMostHeadBytes + 4 - head.size()), 0);
      if (n <= 0) return std::nullopt;
      head.append(buffer, static_cast<std::size_t>(n));
    }
    return head;
  }
};

}  // namespace

struct TViewServer::TImpl {
  THeadGuardedServer server;
};

TViewServer::TViewServer(TViewApi& api, std::string token, int port)
    : impl_(std::make_unique<TImpl>()), token_(std::move(token)) {
  httplib::Server& s = impl_->server;
  s.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    res.set_header("Cache-Control", "no-store");
    res.set_header("Referrer-Policy", "no-referrer");  // the address holds the token
    res.set_header("X-Content-Type-Options", "nosniff");
    // Answers go out as they are. Asked for it, the library would compress them at its slowest
    // setting, which on the loopback costs far more than it saves: 2.3 s for the 1.3 MB answer of
    // a long segment, against 30 ms to make and send it. The request is the library's own
    // object, handed here as const; only this header is taken out of it.
    const_cast<httplib::Request&>(req).headers.erase("Accept-Encoding");
    if (!LoopbackHost(req.get_header_value("Host"), port_)) {
      Send(res, Refusal(403, "the Host header must name 127.0.0.1 or localhost"));
      return httplib::Server::HandlerResponse::Handled;
    }
    if (req.get_param_value_count("token") != 1 ||
        !SameText(req.get_param_value("token"), token_)) {
      Send(res, Refusal(403, "the token is missing or wrong: use the address rowprofile printed"));
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });
  s.Get("/", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(kViewPage, "text/html; charset=utf-8");
  });
  s.Get("/api/pictures", [&api](const httplib::Request&, httplib::Response& res) {
    Send(res, TViewApi::Answer([&] { return api.Pictures(); }));
  });
  s.Get("/api/profile", [&api](const httplib::Request& req, httplib::Response& res) {
    Send(res, TViewApi::Answer([&] { return api.Profile(QueryOf(req)); }));
  });
  s.Get("/api/plot", [&api](const httplib::Request& req, httplib::Response& res) {
    Send(res, TViewApi::Answer([&] { return api.Plot(QueryOf(req)); }));
  });
  s.Get("/api/pixels", [&api](const httplib::Request& req, httplib::Response& res) {
    Send(res, TViewApi::Answer([&] { return api.Pixels(QueryOf(req)); }));
  });
  s.set_error_handler([](const httplib::Request& req, httplib::Response& res) {
    if (!res.body.empty()) return;
    Send(res, Refusal(res.status, res.status == 404 ? req.path + " is not a page of rowprofile view"
                                                    : "the request cannot be answered"));
  });
  s.set_exception_handler(
      [](const httplib::Request&, httplib::Response& res, std::exception_ptr e) {
        try {
          std::rethrow_exception(e);
        } catch (...) {
          Send(res, AnswerOfCurrentException());
        }
      });
  s.set_payload_max_length(1 << 16);  // the API takes no bodies
  // A connection holds a worker for the time its head may take (THeadGuardedServer), and there
  // are workers to spare for connections held open; each answers one request.
  s.new_task_queue = [] { return new httplib::ThreadPool(64); };
  if (port == 0) {
    port_ = s.bind_to_any_port("127.0.0.1");
    if (port_ < 0) throw Exception("Cannot listen on 127.0.0.1", std::strerror(errno));
  } else {
    port_ = port;
    if (!s.bind_to_port("127.0.0.1", port))
      throw Exception("Cannot listen on 127.0.0.1:" + std::to_string(port), std::strerror(errno));
  }
}

TViewServer::~TViewServer() = default;

std::string TViewServer::Address() const {
  return "http://127.0.0.1:" + std::to_string(port_) + "/?token=" + token_;
}

void TViewServer::Run() {
  impl_->server.listen_after_bind();
}

void TViewServer::Stop() {
  impl_->server.stop();
}

}  // namespace rp
