// SPDX-License-Identifier: MIT
// A small HTTP/1.1 server for tests: listens on 127.0.0.1 only, on a port the system picks,
// answers each request from a table of scripted responses on its own thread, closes every
// connection after one answer, records what it was asked, and stops when destroyed or, at
// the latest, after a fixed lifetime so a forgotten server cannot hang a test run.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace velmora::testing {

// A socket as the system names it: a descriptor on POSIX, a SOCKET handle on Windows.
#ifdef _WIN32
using SocketHandle = std::uintptr_t;
#else
using SocketHandle = int;
#endif
inline constexpr SocketHandle kNoSocket = static_cast<SocketHandle>(-1);

struct ScriptedResponse {
  enum class Ending {
    kComplete,            // the whole answer, then close
    kCloseWithoutAnswer,  // read the request, then reset the connection without a byte
    kCloseMidBody,        // announce more body than is sent, send `body`, then close
    kStallMidBody,        // announce more body than is sent, send `body`, then go quiet for `stall`
    kTrickle,             // announce `body`, then send it two bytes at a time, one pair each `stall`
  };
  int status = 200;
  std::string body;
  // Extra header lines, e.g. {"Location", "/next"}; Content-Length and Connection are added.
  std::vector<std::pair<std::string, std::string>> headers;
  Ending ending = Ending::kComplete;
  std::chrono::milliseconds stall{0};

  // A whole answer with `body`.
  static ScriptedResponse Page(std::string body, int status = 200);
  // A redirect to `location` (absolute, or a path on the same server).
  static ScriptedResponse Redirect(std::string location, int status = 302);
  // An answer that goes wrong as `ending` says, after sending `body` where it sends any.
  static ScriptedResponse Broken(Ending ending, std::string body = {}, std::chrono::milliseconds stall = {});
  // A whole answer whose body comes two bytes a second.
  static ScriptedResponse Trickle(std::string body);
};

struct RecordedRequest {
  std::string method;
  std::string target;                                        // as sent: "/page?x=1"
  std::vector<std::pair<std::string, std::string>> headers;  // in order, names as sent
  bool has_body = false;                                     // any body announced or sent
  // For a stalled or trickled answer: the client closed the connection before the stall
  // was over or the body was all sent.
  bool client_gave_up = false;
};

class HttpTestServer {
 public:
  static constexpr std::chrono::seconds kLifetime{120};

  HttpTestServer();
  ~HttpTestServer();
  HttpTestServer(const HttpTestServer&) = delete;
  HttpTestServer& operator=(const HttpTestServer&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:<port>" + path.
  std::string Url(std::string_view path) const;

  // Answers every request for `path` (the target without its query) with `response`.
  // Unknown paths get 404 with the body "no such page".
  void Serve(std::string path, ScriptedResponse response);

  std::vector<RecordedRequest> Requests() const;
  // The requests once the answer in hand, if any, is over: the client left or the answer
  // was all sent. A client's close reaches the server a moment after the client returns, so
  // a test asking whether the client gave up waits for it here, at most `patience`.
  std::vector<RecordedRequest> RequestsOnceAnswered(std::chrono::seconds patience) const;

  // Stops accepting, ends any stalled answer and joins the thread. Idempotent.
  void Stop();

 private:
  void Run();
  void HandleConnection(SocketHandle connection);
  ScriptedResponse ResponseFor(const std::string& target) const;
  // Holds `connection` open for `duration`; true when the client closed it first.
  bool StallUntilClientLeaves(SocketHandle connection, std::chrono::milliseconds duration) const;

  SocketHandle listener_ = kNoSocket;
  int port_ = 0;
  std::chrono::steady_clock::time_point deadline_;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> answering_{false};
  mutable std::mutex mutex_;
  std::map<std::string, ScriptedResponse> responses_;
  std::vector<RecordedRequest> requests_;
  std::thread thread_;
};

// A 127.0.0.1 port on which nothing listens (bound once to find it, then released).
int UnusedLocalPort();

}  // namespace velmora::testing
