// The system calls the termios port makes once it is open, gathered in one table so tests can
// put a failing disk, a pulled adapter or a signal storm between the port and the kernel.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/types.h>
#include <termios.h>

namespace quillet::link {

struct PortCalls {
  ssize_t (*read)(int fd, void* buf, size_t n);
  ssize_t (*write)(int fd, const void* buf, size_t n);
  int (*ppoll)(pollfd* fds, nfds_t n, const timespec* timeout, const sigset_t* mask);
  int (*tcsetattr)(int fd, int when, const termios* t);
  // Only the requests without an argument or with a pointer one (TIOCEXCL, TIOCMBIS, ...).
  int (*ioctl)(int fd, unsigned long request, void* arg);
};

// The real calls.
const PortCalls& systemPortCalls();
// What the port uses. Change it only while no port is open or in use.
PortCalls& portCalls();

}  // namespace quillet::link
