// A listening TCP socket on 127.0.0.1 at a port the system picks, for the tests' servers.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace quillet::testing {

// The listening socket (or -1), and its port in *port (0 when it failed).
inline int listenOnLoopback(int* port, int backlog = 1) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  *port = 0;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0 || ::listen(fd, backlog) != 0)
    return fd;
  *port = ntohs(a.sin_port);
  return fd;
}

}  // namespace quillet::testing
