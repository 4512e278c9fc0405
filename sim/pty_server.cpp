#include "sim/pty_server.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "link/clock.h"
#include "link/port_list.h"

namespace quillet::sim {

namespace {

std::string reason(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

std::int64_t nowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::int64_t nowMs() { return nowNs() / 1'000'000; }

}  // namespace

PtyServer::~PtyServer() { closePty(); }

void PtyServer::closePty() {
  if (inotify_ >= 0) ::close(inotify_);
  if (slave_ >= 0) ::close(slave_);
  if (master_ >= 0) ::close(master_);  // hangs up the host's descriptor
  inotify_ = slave_ = master_ = -1;
}

bool PtyServer::open(std::string* error) {
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (master_ < 0) return *error = reason("posix_openpt"), false;
  if (grantpt(master_) != 0 || unlockpt(master_) != 0) return *error = reason("grantpt/unlockpt"), false;
  char name[PATH_MAX];
  if (ptsname_r(master_, name, sizeof name) != 0) return *error = reason("ptsname"), false;
  slavePath_ = name;
  int on = 1;
  if (ioctl(master_, TIOCPKT, &on) != 0) return *error = reason("TIOCPKT"), false;
  // Our own hold comes before the watch, so only the host's opens and closes are counted.
  slave_ = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (slave_ < 0) return *error = reason(name), false;
  inotify_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (inotify_ < 0) return *error = reason("inotify_init1"), false;
  if (inotify_add_watch(inotify_, name, IN_OPEN | IN_CLOSE_WRITE | IN_CLOSE_NOWRITE) < 0)
    return *error = reason("inotify_add_watch"), false;
  return true;
}

void PtyServer::hostOpened() {
  pending_.clear();
  fw_.setDtr(true, nowMs());
}

void PtyServer::hostClosed() {
  deliverInbound(nowNs(), true);
  fw_.setDtr(false, nowMs());
  pending_.clear();
  outBlocked_ = false;
  // Reset what the slave would otherwise carry into the next open: input the host never
  // read, output stopped by a lowered DTR, and TIOCEXCL left by a host that did not clear it.
  // The status changes this causes reach us while no host has the port, and are ignored.
  tcflush(slave_, TCIFLUSH);
  tcflow(slave_, TCOON);
  ioctl(slave_, TIOCNXCL);
}

void PtyServer::onNotify() {
  alignas(inotify_event) char buf[4096];
  while (true) {
    const ssize_t n = ::read(inotify_, buf, sizeof buf);
    if (n <= 0) return;
    for (ssize_t off = 0; off < n;) {
      const auto* ev = reinterpret_cast<const inotify_event*>(buf + off);
      off += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
      if (ev->mask & IN_OPEN) {
        if (opens_++ == 0) hostOpened();
      } else if (ev->mask & (IN_CLOSE_WRITE | IN_CLOSE_NOWRITE)) {
        if (opens_ == 0) continue;  // inotify merged two identical events: stay at zero
        // What the host wrote before it closed is handled while DTR is still up.
        readMaster();
        if (--opens_ == 0) hostClosed();
      }
    }
  }
}

void PtyServer::readMaster() {
  std::uint8_t buf[1 + 4096];
  while (true) {
    const ssize_t n = ::read(master_, buf, sizeof buf);
    if (n <= 0) return;
    const std::int64_t now = nowMs();
    if (buf[0] == TIOCPKT_DATA) {
      if (n <= 1) continue;
      const auto len = static_cast<std::size_t>(n - 1);
      if (byteNs_ == 0) {
        fw_.hostWrite(buf + 1, len, now);
      } else {
        inFreeNs_ = std::max(inFreeNs_, nowNs()) + static_cast<std::int64_t>(len) * byteNs_;
        inbound_.push_back({inFreeNs_, std::string(reinterpret_cast<const char*>(buf + 1), len)});
      }
      continue;
    }
    if (opens_ == 0) continue;  // our own clean-up after a close
    // The DTR line and purges do not queue behind the data: what was sent before arrives first.
    deliverInbound(nowNs(), true);
    const int status = buf[0];
    if (status & (TIOCPKT_FLUSHREAD | TIOCPKT_FLUSHWRITE)) fw_.hostPurge(now);
    if (status & TIOCPKT_STOP) fw_.setDtr(false, now);
    if (status & TIOCPKT_START) fw_.setDtr(true, now);
  }
}

std::int64_t PtyServer::deliverInbound(std::int64_t now, bool all) {
  std::int64_t lastDue = -1;
  while (!inbound_.empty() && (all || inbound_.front().dueNs <= now)) {
    const Inbound& in = inbound_.front();
    fw_.hostWrite(reinterpret_cast<const std::uint8_t*>(in.bytes.data()), in.bytes.size(), now / 1'000'000);
    lastDue = std::min(in.dueNs, now);
    inbound_.pop_front();
  }
  return lastDue;
}

void PtyServer::pumpOutput(std::int64_t now) {
  const std::int64_t arrived = deliverInbound(now, false);
  fw_.advance(now / 1'000'000);
  std::uint8_t buf[4096];
  // An idle line starts sending the moment output appears: a reply when the request's last
  // byte arrived, even if this loop woke up later than that.
  if (pending_.empty()) outFreeNs_ = std::max(outFreeNs_, arrived >= 0 ? arrived : now);
  for (std::size_t n; (n = fw_.take(buf, sizeof buf)) > 0;) {
    if (opens_ > 0) pending_.append(reinterpret_cast<const char*>(buf), n);  // else nobody listens
  }
  while (!pending_.empty()) {
    std::size_t due = pending_.size();
    if (byteNs_ > 0) {
      due = std::min<std::size_t>(due, static_cast<std::size_t>(std::max<std::int64_t>(now - outFreeNs_, 0) / byteNs_));
      // Hand over whole pieces, unless the rest is shorter.
      if (due < std::min(kFifo, pending_.size())) return;
    }
    const ssize_t n = ::write(master_, pending_.data(), due);
    outBlocked_ = n <= 0;
    if (n <= 0) return;  // the slave's input is full: wait for POLLOUT
    pending_.erase(0, static_cast<std::size_t>(n));
    outFreeNs_ += static_cast<std::int64_t>(n) * byteNs_;
  }
}

std::int64_t PtyServer::nextWakeNs(std::int64_t now) const {
  const std::int64_t next = fw_.nextEventMs();
  std::int64_t wake = next == kNever ? kNever : next * 1'000'000;
  if (!inbound_.empty()) wake = std::min(wake, inbound_.front().dueNs);
  if (byteNs_ > 0 && !pending_.empty() && !outBlocked_)
    wake = std::min(wake, outFreeNs_ + static_cast<std::int64_t>(std::min(kFifo, pending_.size())) * byteNs_);
  return wake == kNever ? kNever : std::max(wake, now);
}

bool PtyServer::serve(int stopFd, std::string* error) {
  while (true) {
    // A close not yet seen would let output meant for the old session reach the next one.
    onNotify();
    const std::int64_t now = nowNs();
    pumpOutput(now);
    if (fw_.unplugged()) return true;
    const std::int64_t next = nextWakeNs(now);
    const std::int64_t waitNs = next == kNever ? 60'000'000'000LL : std::min<std::int64_t>(next - now, 60'000'000'000LL);
    const timespec timeout{static_cast<time_t>(waitNs / 1'000'000'000), static_cast<long>(waitNs % 1'000'000'000)};
    const bool wantOut = !pending_.empty() && (byteNs_ == 0 || outBlocked_);
    pollfd fds[3] = {{stopFd, POLLIN, 0},
                     {inotify_, POLLIN, 0},
                     {master_, static_cast<short>(POLLIN | POLLPRI | (wantOut ? POLLOUT : 0)), 0}};
    if (ppoll(fds, 3, &timeout, nullptr) < 0) {
      if (errno == EINTR) continue;
      return *error = reason("poll"), false;
    }
    if (fds[0].revents) {
      // What the host did just before the stop still counts: its last bytes and its close.
      readMaster();
      onNotify();
      deliverInbound(nowNs(), true);
      return true;
    }
    // Opens and closes first: a host that opens and at once lowers DTR must see the open
    // before the stop.
    if (fds[1].revents) onNotify();
    if (fds[2].revents & (POLLIN | POLLPRI)) readMaster();
    if (fds[2].revents & (POLLERR | POLLNVAL)) return *error = "the pty master failed", false;
  }
}

Announcement::Announcement(const std::string& target, const std::string& name) : target_(target) {
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
    error_ = "bad port name '" + name + "'";
    return;
  }
  if (!link::makeAnnounceDir()) {
    error_ = "cannot use the folder " + link::announceDir();
    return;
  }
  const std::string path = link::announceDir() + "/" + name;
  // A link left by a sim that did not end cleanly is replaced.
  if (symlink(target.c_str(), path.c_str()) != 0 &&
      !(errno == EEXIST && unlink(path.c_str()) == 0 && symlink(target.c_str(), path.c_str()) == 0)) {
    error_ = reason(path.c_str());
    return;
  }
  path_ = path;
}

Announcement::~Announcement() {
  if (path_.empty()) return;
  char buf[PATH_MAX];
  const ssize_t n = readlink(path_.c_str(), buf, sizeof buf - 1);
  // Another sim may have taken the name over since.
  if (n > 0 && std::string(buf, static_cast<std::size_t>(n)) == target_) unlink(path_.c_str());
}

}  // namespace quillet::sim
