// TCP on Winsock: a non-blocking connect bounded by select(), then blocking sends (bounded by
// SO_SNDTIMEO) and receives that wait in select().
#include <winsock2.h>
#include <ws2tcpip.h>

#include <chrono>

#include "link/tcp_socket.h"

namespace quillet::link {

namespace {

// Set as SO_SNDTIMEO when a connection is made, so a send that cannot proceed for this long fails
// and sendAll reports the stream as ended.
constexpr DWORD kSendTimeoutMs = 5000;

// Turns a Winsock or getaddrinfo error code into the system's text, trimming the trailing line end
// and full stop; when the system has no text it falls back to "socket error" and the number.
std::string reason(int err) {
  char* text = nullptr;
  FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                 static_cast<DWORD>(err), 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string out = text ? text : "socket error " + std::to_string(err);
  if (text) LocalFree(text);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == '.')) out.pop_back();
  return out;
}

bool startWinsock() {
  // A function-local static, so WSAStartup runs once even with several threads connecting; a
  // failure is kept and returned again, not retried.
  static const bool ok = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return ok;
}

// Splits milliseconds for select(): 2500 gives 2 seconds and 500000 microseconds.
timeval msToTimeval(int ms) { return timeval{ms / 1000, (ms % 1000) * 1000}; }

class WinTcpSocket final : public TcpSocket {
 public:
  explicit WinTcpSocket(SOCKET s) : s_(s) {}
  ~WinTcpSocket() override { closesocket(s_); }

  // select() bounds the wait, so recv() runs only when bytes or the end of the stream are ready; a
  // shutdown() from another thread also makes the socket readable and ends the wait.
  std::variant<std::size_t, SocketError> receive(std::uint8_t* dst, std::size_t n, int waitMs) override {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(s_, &set);
    timeval tv = msToTimeval(waitMs);
    const int r = select(0, &set, nullptr, nullptr, &tv);
    if (r == SOCKET_ERROR) return SocketError{reason(WSAGetLastError())};
    if (r == 0) return std::size_t{0};
    const int got = recv(s_, reinterpret_cast<char*>(dst), static_cast<int>(n), 0);
    if (got > 0) return static_cast<std::size_t>(got);
    // An orderly close by the server reads as zero bytes and becomes an empty reason, which the
    // header defines as a clean end.
    if (got == 0) return SocketError{};
    return SocketError{reason(WSAGetLastError())};
  }

  std::optional<SocketError> sendAll(const std::uint8_t* src, std::size_t n) override {
    std::size_t done = 0;
    // send() may take fewer bytes than offered, so the loop resumes from the first byte not yet
    // sent.
    while (done < n) {
      const int r = send(s_, reinterpret_cast<const char*>(src + done), static_cast<int>(n - done), 0);
      if (r == SOCKET_ERROR) return SocketError{reason(WSAGetLastError())};
      done += static_cast<std::size_t>(r);
    }
    return std::nullopt;
  }

  void shutdown() override { ::shutdown(s_, SD_BOTH); }

 private:
  const SOCKET s_;
};

// Connects one address within the time left; the socket, or INVALID_SOCKET with *err set.
SOCKET connectOne(const addrinfo& a, int timeoutMs, int* err) {
  SOCKET s = socket(a.ai_family, a.ai_socktype, a.ai_protocol);
  if (s == INVALID_SOCKET) {
    *err = WSAGetLastError();
    return s;
  }
  u_long nonBlocking = 1;
  // Non-blocking only for the connect, so select() can bound it by the time left.
  ioctlsocket(s, FIONBIO, &nonBlocking);
  *err = 0;
  if (connect(s, a.ai_addr, static_cast<int>(a.ai_addrlen)) == SOCKET_ERROR) {
    *err = WSAGetLastError();
    // WSAEWOULDBLOCK means the connect is in progress; select() then reports the socket writable
    // on success or failed on refusal, and SO_ERROR holds the outcome, 0 when connected.
    if (*err == WSAEWOULDBLOCK) {
      fd_set writable, failed;
      FD_ZERO(&writable);
      FD_ZERO(&failed);
      FD_SET(s, &writable);
      FD_SET(s, &failed);
      timeval tv = msToTimeval(timeoutMs);
      const int r = select(0, nullptr, &writable, &failed, &tv);
      int len = sizeof *err;
      if (r == 0) *err = WSAETIMEDOUT;
      else if (r == SOCKET_ERROR) *err = WSAGetLastError();
      else if (getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(err), &len) != 0) *err = WSAGetLastError();
    }
  }
  if (*err != 0) {
    closesocket(s);
    return INVALID_SOCKET;
  }
  nonBlocking = 0;
  // Back to blocking, so sends wait under SO_SNDTIMEO.
  ioctlsocket(s, FIONBIO, &nonBlocking);
  // Frames are small and answered one by one: never hold them back.
  const BOOL one = TRUE;
  setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
  setsockopt(s, SOL_SOCKET, SO_KEEPALIVE, reinterpret_cast<const char*>(&one), sizeof one);
  setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&kSendTimeoutMs), sizeof kSendTimeoutMs);
  return s;
}

}  // namespace

std::variant<std::unique_ptr<TcpSocket>, SocketError> connectTcp(const std::string& host, std::uint16_t port,
                                                                 int timeoutMs) {
  if (!startWinsock()) return SocketError{"Winsock cannot start"};
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  addrinfo* list = nullptr;
  const std::string service = std::to_string(port);
  if (const int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &list); rc != 0) return SocketError{reason(rc)};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  SOCKET s = INVALID_SOCKET;
  // Kept when no address is tried; after each failed attempt it holds that attempt's error, so the
  // last one is reported.
  int err = WSAECONNREFUSED;
  for (const addrinfo* a = list; a && s == INVALID_SOCKET; a = a->ai_next) {
    // Every address shares one deadline: if the first spends all 5000 ms, no time is left and the
    // loop stops with a timeout.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      err = WSAETIMEDOUT;
      break;
    }
    s = connectOne(*a, static_cast<int>(left.count()), &err);
  }
  freeaddrinfo(list);
  if (s == INVALID_SOCKET) return SocketError{reason(err)};
  return std::make_unique<WinTcpSocket>(s);
}

}  // namespace quillet::link
