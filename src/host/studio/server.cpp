#include "host/studio/server.h"

#include <httplib.h>

#include <algorithm>
#include <chrono>

#include "host/studio/json.h"

namespace marquee::studio {

namespace {

// An idle event stream gets a comment this often, so that nothing between
// it and the page takes it for dead.
constexpr auto k_keep_alive = std::chrono::seconds(15);

// Equal strings, compared in a time that does not depend on where they
// first differ.
bool same_secret(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char d = 0;
  for (std::size_t i = 0; i < a.size(); ++i) d |= static_cast<unsigned char>(a[i] ^ b[i]);
  return d == 0;
}

void send(httplib::Response& res, const Reply& reply) {
  res.status = reply.status;
  for (const auto& [key, value] : reply.headers) res.set_header(key, value);
  res.set_content(reply.body, reply.type);
}

void refuse(httplib::Response& res, int status, const std::string& message) {
  send(res, error_reply(status, message));
  // What the request still holds is not read: the connection ends with it.
  res.set_header("Connection", "close");
}

}  // namespace

struct Server::Impl {
  Studio& studio;
  std::string token;
  std::string page;
  httplib::Server http;
  std::string hosts[2], origins[2];

  Impl(Studio& s, std::string t, std::span<const uint8_t> p)
      : studio(s), token(std::move(t)), page(reinterpret_cast<const char*>(p.data()), p.size()) {
    const std::size_t at = page.find(k_token_placeholder);
    if (at != std::string::npos) page.replace(at, k_token_placeholder.size(), token);
  }

  void set_port(int port) {
    const std::string p = ":" + std::to_string(port);
    hosts[0] = "127.0.0.1" + p;
    hosts[1] = "localhost" + p;
    origins[0] = "http://" + hosts[0];
    origins[1] = "http://" + hosts[1];
  }

  // Every request: the loopback address and port as its Host, no other
  // site as its Origin, the token as the first part of its path.
  httplib::Server::HandlerResponse guard(const httplib::Request& req, httplib::Response& res) {
    const std::string host = req.get_header_value("Host");
    if (req.get_header_value_count("Host") != 1 || (host != hosts[0] && host != hosts[1])) {
      refuse(res, 403, "this server answers only at http://" + hosts[0] + "/");
      return httplib::Server::HandlerResponse::Handled;
    }
    if (req.has_header("Origin")) {
      const std::string origin = req.get_header_value("Origin");
      if (req.get_header_value_count("Origin") != 1 ||
          (origin != origins[0] && origin != origins[1])) {
        refuse(res, 403, "requests from other sites are refused");
        return httplib::Server::HandlerResponse::Handled;
      }
    }
    const std::string_view path(req.path);
    const std::size_t n = token.size();
    const bool carries = path.size() > n && path[0] == '/' &&
                         same_secret(path.substr(1, n), token) &&
                         (path.size() == n + 1 || path[n + 1] == '/');
    if (!carries) {
      refuse(res, 403, "the address lacks the studio's token: open the address it printed");
      return httplib::Server::HandlerResponse::Handled;
    }
    // A form's body would be taken apart into fields by the library (a
    // multipart one leaving no body at all): a file's bytes come as they
    // are, and forms are what other sites send.
    const std::string type = req.get_header_value("Content-Type");
    if (type.rfind("application/x-www-form-urlencoded", 0) == 0 ||
        type.rfind("multipart/", 0) == 0) {
      refuse(res, 415, "send a file's bytes as they are, not as a form");
      return httplib::Server::HandlerResponse::Handled;
    }
    // The page and what it reads are for this page alone.
    res.set_header("Cache-Control", "no-store");
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_header("X-Frame-Options", "DENY");
    res.set_header("Referrer-Policy", "no-referrer");
    return httplib::Server::HandlerResponse::Unhandled;
  }

  // The one query value called name; false when there are several.
  static bool single_param(const httplib::Request& req, const char* name, std::string& value) {
    const std::size_t n = req.get_param_value_count(name);
    if (n > 1) return false;
    value = n == 1 ? req.get_param_value(name) : std::string();
    return true;
  }

  void answer(const httplib::Request& req, httplib::Response& res) {
    const std::string rest = req.path.substr(token.size() + 1);
    const std::string& m = req.method;
    const bool get = m == "GET" || m == "HEAD";
    auto allow = [&](const char* methods) {
      res.set_header("Allow", methods);
      refuse(res, 405, std::string("this address takes ") + methods);
    };
    if (rest.empty()) {
      res.set_redirect("/" + token + "/", 301);
    } else if (rest == "/") {
      if (!get) return allow("GET");
      if (page.empty()) return refuse(res, 404, "this marquee-tool has no studio page");
      res.set_content(page, "text/html; charset=utf-8");
    } else if (rest == "/api/folder") {
      if (!get) return allow("GET");
      send(res, studio.folder());
    } else if (rest == "/api/file") {
      std::string name, version;
      if (!single_param(req, "name", name) || !single_param(req, "version", version))
        return refuse(res, 400, "give name and version once each");
      if (name.empty()) return refuse(res, 400, "say which file: ?name=script.txt");
      if (get)
        send(res, studio.read_file(name));
      else if (m == "PUT")
        send(res, studio.write_file(name, version, req.body));
      else
        allow("GET, PUT");
    } else if (rest == "/api/picture") {
      if (m != "PUT") return allow("PUT");
      std::string version;
      if (!single_param(req, "version", version)) return refuse(res, 400, "give version once");
      if (version.empty())
        return refuse(res, 400, "say which version of the picture the image replaces: version=V");
      send(res, studio.write_picture(version, req.body));
    } else if (rest == "/api/presentation") {
      if (!get) return allow("GET");
      send(res, studio.presentation());
    } else if (rest == "/api/check") {
      if (!get) return allow("GET");
      send(res, studio.check());
    } else if (rest == "/api/export") {
      if (m != "POST") return allow("POST");
      send(res, studio.start_export(req.body));
    } else if (rest == "/api/events") {
      if (!get) return allow("GET");
      stream_events(req, res);
    } else {
      refuse(res, 404, "no such address: the studio serves its page and its API");
    }
  }

  void stream_events(const httplib::Request& req, httplib::Response& res) {
    Events& events = studio.events();
    auto from = std::make_shared<uint64_t>(events.next_number());
    // A page that reconnects says the last event it had.
    const std::string last = req.get_header_value("Last-Event-ID");
    if (!last.empty() && last.size() < 20 &&
        last.find_first_not_of("0123456789") == std::string::npos)
      *from = std::min<uint64_t>(*from, std::stoull(last) + 1);
    res.set_header("X-Accel-Buffering", "no");
    res.set_chunked_content_provider("text/event-stream",
                                     [&events, from](std::size_t, httplib::DataSink& sink) {
                                       std::string out;
                                       if (!events.wait(*from, out, k_keep_alive)) {
                                         sink.done();
                                         return false;
                                       }
                                       if (out.empty()) out = ": still here\n\n";
                                       return sink.write(out.data(), out.size());
                                     });
  }
};

Server::Server(Studio& studio, std::string token, std::span<const uint8_t> page)
    : impl_(std::make_unique<Impl>(studio, std::move(token), page)) {
  httplib::Server& http = impl_->http;
  // Bodies above the picture's cap are refused by the library before they
  // are read whole; the smaller caps are the studio's.
  http.set_payload_max_length(k_picture_body_max_bytes);
  http.set_keep_alive_timeout(5);
  http.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    return impl_->guard(req, res);
  });
  const auto answer = [this](const httplib::Request& req, httplib::Response& res) {
    impl_->answer(req, res);
  };
  http.Get(".*", answer);
  http.Post(".*", answer);
  http.Put(".*", answer);
  http.Patch(".*", answer);
  http.Delete(".*", answer);
  http.Options(".*", answer);
  // Each open page holds a thread with its event stream (one that a page
  // left is seen at the next keep-alive comment), and a few more serve its
  // requests.
  http.new_task_queue = [] { return new httplib::ThreadPool(64); };
}

Server::~Server() = default;

bool Server::bind(int port, std::string& error) {
  httplib::Server& http = impl_->http;
  if (port == 0) {
    port_ = http.bind_to_any_port("127.0.0.1");
  } else if (http.bind_to_port("127.0.0.1", port)) {
    port_ = port;
  } else {
    port_ = -1;
  }
  if (port_ <= 0) {
    error = "cannot listen on 127.0.0.1" +
            (port == 0 ? std::string() : ":" + std::to_string(port)) +
            " (is the port taken?); give another with --port N, or --port 0 for a free one";
    return false;
  }
  impl_->set_port(port_);
  return true;
}

void Server::serve() { impl_->http.listen_after_bind(); }

bool Server::running() const { return impl_->http.is_running(); }

void Server::stop() {
  impl_->studio.events().close();
  impl_->http.stop();
}

}  // namespace marquee::studio
