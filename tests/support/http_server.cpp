// SPDX-License-Identifier: MIT
#include "tests/support/http_server.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>
#include <stdexcept>

namespace velmora::testing {
namespace {

// The few places where Winsock and POSIX sockets differ.
#ifdef _WIN32
constexpr int kNoInheritance = 0;  // Windows sockets are not inherited by default
constexpr int kNoSignal = 0;       // and writing to a closed one raises no signal
void CloseSocket(SocketHandle socket) { ::closesocket(socket); }
int PollOne(pollfd& entry, int timeout_ms) { return ::WSAPoll(&entry, 1, timeout_ms); }
SocketHandle Accept(SocketHandle listener) { return ::accept(listener, nullptr, nullptr); }
// Winsock serves a process only after WSAStartup.
void StartSockets() {
  // The static lambda runs WSAStartup once per process; a failure is remembered and thrown again
  // on every later call, not retried.
  static const bool started = [] {
    WSADATA data;
    return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  if (!started) throw std::runtime_error("WSAStartup() failed");
}
#else
// SOCK_CLOEXEC keeps the listening and accepted sockets out of any child process the tests start.
constexpr int kNoInheritance = SOCK_CLOEXEC;
// MSG_NOSIGNAL makes a send to a closed peer fail with an error instead of raising SIGPIPE.
// SendAll then returns false, which the trickle path takes as the client leaving.
constexpr int kNoSignal = MSG_NOSIGNAL;
void CloseSocket(SocketHandle socket) { ::close(socket); }
int PollOne(pollfd& entry, int timeout_ms) { return ::poll(&entry, 1, timeout_ms); }
SocketHandle Accept(SocketHandle listener) { return ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC); }
void StartSockets() {}
#endif

template <class Value>
int SetOption(SocketHandle socket, int level, int name, const Value& value) {
  // Winsock declares the option value as const char*, so this one cast serves both platforms.
  return ::setsockopt(socket, level, name, reinterpret_cast<const char*>(&value), sizeof value);
}

// Every wait is cut into 50 ms polls, so stopping_, the deadline and the read limit are rechecked
// at least that often.
constexpr std::chrono::milliseconds kPollStep{50};
// The whole request head must arrive within one second and 64 KiB. Otherwise the connection is
// dropped, unanswered and unrecorded.
constexpr std::chrono::seconds kRequestReadLimit{1};
constexpr std::size_t kMaxRequestHead = 64 * 1024;

SocketHandle BindLoopback() {
  StartSockets();
  const SocketHandle fd = ::socket(AF_INET, SOCK_STREAM | kNoInheritance, 0);
  if (fd == kNoSocket) throw std::runtime_error("socket() failed");
#ifndef _WIN32
  // On Windows this would let another program take the port over, rather than reuse it.
  SetOption(fd, SOL_SOCKET, SO_REUSEADDR, 1);
#endif
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system choose a free port; PortOf reads back which one it chose.
  address.sin_port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    // No owner holds the socket yet, so it is closed here before throwing.
    CloseSocket(fd);
    throw std::runtime_error("bind(127.0.0.1:0) failed");
  }
  return fd;
}

int PortOf(SocketHandle fd) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("getsockname() failed");
  }
  return ntohs(address.sin_port);
}

bool WaitReadable(SocketHandle fd, std::chrono::milliseconds timeout) {
  pollfd entry{};
  entry.fd = fd;
  entry.events = POLLIN;
  // A timeout and a poll error both give false. A readable socket, including one whose peer has
  // closed, gives true.
  return PollOne(entry, static_cast<int>(timeout.count())) > 0;
}

bool SendAll(SocketHandle fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // Each send is capped at INT_MAX because Winsock takes an int length. The loop then continues
    // with what is left after a partial send.
    const int chunk = static_cast<int>(std::min<std::size_t>(bytes.size(), INT_MAX));
    const auto sent = ::send(fd, bytes.data(), chunk, kNoSignal);
    // Zero or negative means the peer is gone or the send failed; the caller learns only false.
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

std::string Lowercase(std::string text) {
  // Going through unsigned char keeps tolower defined for bytes above 127.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

RecordedRequest ParseHead(std::string_view head, std::size_t bytes_after_head) {
  RecordedRequest request;
  // `head` stops before the blank line, so the last header has no CRLF after it. The loop reads
  // that header with substr(start, npos - start), which runs to the end.
  std::size_t line_end = head.find("\r\n");
  const std::string_view request_line = head.substr(0, line_end);
  const std::size_t first_space = request_line.find(' ');
  const std::size_t second_space = request_line.find(' ', first_space + 1);
  request.method = std::string(request_line.substr(0, first_space));
  // With no space, the whole line becomes the method and target stays empty. With one space,
  // second_space is npos and the target runs to the end of the line.
  if (first_space != std::string_view::npos) {
    // For example, "GET /a?x=1 HTTP/1.1" has spaces at 3 and 10, giving substr(4, 6) = "/a?x=1".
    request.target = std::string(request_line.substr(first_space + 1, second_space - first_space - 1));
  }
  while (line_end != std::string_view::npos) {
    const std::size_t start = line_end + 2;
    line_end = head.find("\r\n", start);
    const std::string_view line = head.substr(start, line_end - start);
    const std::size_t colon = line.find(':');
    // Blank lines and lines without a colon are skipped, not treated as errors.
    if (line.empty() || colon == std::string_view::npos) continue;
    request.headers.emplace_back(std::string(line.substr(0, colon)), std::string(Trim(line.substr(colon + 1))));
  }
  // Bytes already read past the blank line count as a body even when no header announced one. A
  // header name matches in any case, and Content-Length "0" alone does not count.
  request.has_body = bytes_after_head > 0;
  for (const auto& [name, value] : request.headers) {
    const std::string lower = Lowercase(name);
    if ((lower == "content-length" && value != "0") || lower == "transfer-encoding") request.has_body = true;
  }
  return request;
}

std::string ReasonPhrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 404:
      return "Not Found";
    case 500:
      return "Internal Server Error";
    default:
      return "Status";
  }
}

// announced_length can exceed the bytes really sent, which is how the broken endings cut a body
// short. Connection: close matches the server closing after one answer.
std::string ResponseHead(const ScriptedResponse& response, std::size_t announced_length) {
  std::string head = "HTTP/1.1 " + std::to_string(response.status) + " " + ReasonPhrase(response.status) + "\r\n";
  for (const auto& [name, value] : response.headers) head += name + ": " + value + "\r\n";
  head += "Content-Length: " + std::to_string(announced_length) + "\r\nConnection: close\r\n\r\n";
  return head;
}

}  // namespace

ScriptedResponse ScriptedResponse::Page(std::string body, int status) {
  ScriptedResponse response;
  response.status = status;
  response.body = std::move(body);
  return response;
}

ScriptedResponse ScriptedResponse::Redirect(std::string location, int status) {
  ScriptedResponse response;
  response.status = status;
  response.body = "moved";
  response.headers.emplace_back("Location", std::move(location));
  return response;
}

ScriptedResponse ScriptedResponse::Broken(Ending ending, std::string body, std::chrono::milliseconds stall) {
  ScriptedResponse response;
  response.body = std::move(body);
  response.ending = ending;
  response.stall = stall;
  return response;
}

ScriptedResponse ScriptedResponse::Trickle(std::string body) {
  ScriptedResponse response;
  response.body = std::move(body);
  response.ending = Ending::kTrickle;
  response.stall = std::chrono::seconds(1);
  return response;
}

// listener_ is declared before port_, so it is bound before PortOf reads it.
HttpTestServer::HttpTestServer() : listener_(BindLoopback()), port_(PortOf(listener_)) {
  if (::listen(listener_, 16) != 0) {
    // A constructor that throws runs no destructor, so the listener is closed here.
    CloseSocket(listener_);
    throw std::runtime_error("listen() failed");
  }
  // deadline_ is set before the thread starts, because Run reads it on its first pass.
  deadline_ = std::chrono::steady_clock::now() + kLifetime;
  thread_ = std::thread([this] { Run(); });
}

HttpTestServer::~HttpTestServer() { Stop(); }

std::string HttpTestServer::Url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

void HttpTestServer::Serve(std::string path, ScriptedResponse response) {
  std::lock_guard lock(mutex_);
  // Replaces any earlier response for the same path, under the lock because the server thread
  // reads the table at the same time.
  responses_[std::move(path)] = std::move(response);
}

std::vector<RecordedRequest> HttpTestServer::Requests() const {
  std::lock_guard lock(mutex_);
  // Returns a copy taken under the lock, so the caller can read it while recording goes on.
  return requests_;
}

std::vector<RecordedRequest> HttpTestServer::RequestsOnceAnswered(std::chrono::seconds patience) const {
  const auto until = std::chrono::steady_clock::now() + patience;
  while (answering_ && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(kPollStep);
  return Requests();
}

void HttpTestServer::Stop() {
  // Setting stopping_ first makes Run, the head read and any stall leave within about one poll
  // step, so the join does not wait out a stall.
  stopping_ = true;
  if (thread_.joinable()) thread_.join();
  // The listener is closed only after the join, so the server thread never polls a closed socket.
  // Setting kNoSocket makes a second Stop, such as the destructor's, do nothing here.
  if (listener_ != kNoSocket) {
    CloseSocket(listener_);
    listener_ = kNoSocket;
  }
}

void HttpTestServer::Run() {
  while (!stopping_ && std::chrono::steady_clock::now() < deadline_) {
    if (!WaitReadable(listener_, kPollStep)) continue;
    const SocketHandle connection = Accept(listener_);
    if (connection == kNoSocket) continue;
    // answering_ covers the whole answer, from accept to close, and RequestsOnceAnswered waits on
    // it.
    answering_ = true;
    HandleConnection(connection);
    // This close also completes kCloseWithoutAnswer: with linger 0 set, it sends a reset.
    CloseSocket(connection);
    answering_ = false;
  }
}

ScriptedResponse HttpTestServer::ResponseFor(const std::string& target) const {
  // For example, "/page?x=1" looks up "/page". The response is copied out, so the lock is not held
  // while sending.
  const std::string path = target.substr(0, target.find('?'));
  std::lock_guard lock(mutex_);
  const auto found = responses_.find(path);
  if (found != responses_.end()) return found->second;
  ScriptedResponse missing;
  missing.status = 404;
  missing.body = "no such page";
  return missing;
}

bool HttpTestServer::StallUntilClientLeaves(SocketHandle connection, std::chrono::milliseconds duration) const {
  const auto until = std::chrono::steady_clock::now() + duration;
  while (!stopping_ && std::chrono::steady_clock::now() < until) {
    if (!WaitReadable(connection, kPollStep)) continue;
    char byte;
    // Bytes the client sends are read and ignored; only end of stream or an error counts as
    // leaving. The result is false when the time runs out or the server stops.
    if (::recv(connection, &byte, 1, 0) <= 0) return true;
  }
  return false;
}

void HttpTestServer::HandleConnection(SocketHandle connection) {
  std::string received;
  std::size_t head_end = std::string::npos;
  const auto read_until = std::chrono::steady_clock::now() + kRequestReadLimit;
  while (head_end == std::string::npos && received.size() < kMaxRequestHead && !stopping_) {
    // The limit covers the whole head, not each recv, so a slow client gets one second in total.
    if (std::chrono::steady_clock::now() >= read_until) return;
    if (!WaitReadable(connection, kPollStep)) continue;
    char buffer[4096];
    const auto got = ::recv(connection, buffer, sizeof buffer, 0);
    if (got <= 0) return;
    received.append(buffer, static_cast<std::size_t>(got));
    head_end = received.find("\r\n\r\n");
  }
  // Reached when the head exceeds 64 KiB or the server stops; nothing is recorded.
  if (head_end == std::string::npos) return;

  // head_end + 4 is where a body starts. For example, 100 bytes received with the blank line at 80
  // leaves 100 - 80 - 4 = 16 body bytes already read.
  RecordedRequest request = ParseHead(std::string_view(received).substr(0, head_end), received.size() - head_end - 4);
  const ScriptedResponse response = ResponseFor(request.target);
  std::size_t request_index = 0;
  {
    std::lock_guard lock(mutex_);
    // The request is recorded before the answer and its index kept, so client_gave_up can be set
    // later. requests_ is only ever appended to, so the index stays valid.
    request_index = requests_.size();
    requests_.push_back(std::move(request));
  }

  switch (response.ending) {
    case ScriptedResponse::Ending::kComplete:
      SendAll(connection, ResponseHead(response, response.body.size()) + response.body);
      return;
    case ScriptedResponse::Ending::kCloseWithoutAnswer: {
      // Linger 0 turns the close into a reset, the way a crashing server drops a client.
      linger reset{};
      reset.l_onoff = 1;
      reset.l_linger = 0;
      SetOption(connection, SOL_SOCKET, SO_LINGER, reset);
      return;
    }
    case ScriptedResponse::Ending::kCloseMidBody:
      // For example, a 10-byte body is announced as 1010 bytes. Run then closes after the 10, so
      // the client sees the body cut short.
      SendAll(connection, ResponseHead(response, response.body.size() + 1000) + response.body);
      return;
    case ScriptedResponse::Ending::kStallMidBody:
      SendAll(connection, ResponseHead(response, response.body.size() + 1000) + response.body);
      // client_gave_up is set only when the client closed first, not when the stall ran out or the
      // server stopped.
      if (StallUntilClientLeaves(connection, response.stall)) {
        std::lock_guard lock(mutex_);
        requests_[request_index].client_gave_up = true;
      }
      return;
    case ScriptedResponse::Ending::kTrickle: {
      bool client_left = !SendAll(connection, ResponseHead(response, response.body.size()));
      const std::string_view body = response.body;
      // For example, body "abcde" sends "ab" at once, then "cd" and "e" each after a stall; substr
      // clamps the last piece to one byte.
      for (std::size_t sent = 0; !client_left && sent < body.size() && !stopping_; sent += 2) {
        if (sent > 0) client_left = StallUntilClientLeaves(connection, response.stall);
        if (!client_left) client_left = !SendAll(connection, body.substr(sent, 2));
      }
      if (client_left) {
        std::lock_guard lock(mutex_);
        requests_[request_index].client_gave_up = true;
      }
      return;
    }
  }
}

int UnusedLocalPort() {
  // The socket is bound but never listened on. Closing it releases the port, so nothing listens
  // there once this returns.
  const SocketHandle fd = BindLoopback();
  const int port = PortOf(fd);
  CloseSocket(fd);
  return port;
}

}  // namespace velmora::testing
