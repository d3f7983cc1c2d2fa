#include "ViewServer.h"

#include <httplib.h>

#include <algorithm>
#include <cstring>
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
  const std::string p = ":" + std::to_string(port);
  return host == "127.0.0.1" || host == "localhost" || host == "127.0.0.1" + p ||
         host == "localhost" + p;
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

struct TViewServer::TImpl {
  httplib::Server server;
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
  // A connection that sends nothing is dropped after 2 s, and there are workers to spare for
  // connections held open. The library bounds each read, not a whole request: one that trickles
  // in a byte at a time holds its worker for as long as it goes on (Ctrl-C does not wait for it).
  s.set_read_timeout(2, 0);
  s.set_write_timeout(10, 0);
  s.set_keep_alive_timeout(2);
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
