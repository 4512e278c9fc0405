// The port watch on inotify: serial devices come and go as entries of /dev, simulated ones as
// links in the announce folder.
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <thread>

#include "link/port_list.h"
#include "link/port_watch.h"

namespace quillet::link {

namespace {
constexpr std::uint32_t kEntryChanges = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ONLYDIR;
}  // namespace

struct TRegMonitorThread::Impl {
  ~Impl() {
    if (inotify >= 0) close(inotify);
    if (wake >= 0) close(wake);
  }

  bool watch(const std::string& folder) {
    if (folder == announceDir()) makeAnnounceDir();
    const int wd = inotify_add_watch(inotify, folder.c_str(), kEntryChanges);
    if (wd < 0) return false;
    watched[wd] = folder;
    return true;
  }

  // Reads every event that is queued; false when nothing was there.
  bool drainEvents() {
    alignas(inotify_event) char buf[8192];
    bool any = false;
    while (true) {
      const ssize_t n = read(inotify, buf, sizeof buf);
      if (n <= 0) return any;
      any = true;
      for (ssize_t off = 0; off < n;) {
        const auto* ev = reinterpret_cast<const inotify_event*>(buf + off);
        off += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
        if (!(ev->mask & IN_IGNORED)) continue;
        // The folder itself went away (someone cleaned the runtime folder): follow it again
        // once it is back, which for the announce folder is now.
        const auto it = watched.find(ev->wd);
        if (it == watched.end()) continue;
        const std::string folder = it->second;
        watched.erase(it);
        watch(folder);
      }
    }
  }

  void run() {
    while (true) {
      pollfd fds[2] = {{wake, POLLIN, 0}, {inotify, POLLIN, 0}};
      if (poll(fds, 2, -1) < 0) continue;  // EINTR
      if (fds[0].revents) return;
      // A burst of changes read in one go is one notice: the window rereads the whole list.
      if (!(fds[1].revents && drainEvents())) continue;
      {
        // Decided under the lock halt() takes: a notice either began before halt() or never.
        std::lock_guard lock(m);
        if (halted) return;
      }
      notify();
    }
  }

  Notify notify;
  std::vector<std::string> folders;
  std::map<int, std::string> watched;  // watch descriptor -> folder (the watch thread's)
  std::mutex m;
  bool halted = false;  // guarded by m
  int inotify = -1;
  int wake = -1;
  std::thread thread;
};

TRegMonitorThread::TRegMonitorThread(Notify notify, std::vector<std::string> folders)
    : impl_(std::make_shared<Impl>()) {
  impl_->notify = std::move(notify);
  impl_->folders = folders.empty() ? std::vector<std::string>{"/dev", announceDir()} : std::move(folders);
}

TRegMonitorThread::~TRegMonitorThread() {
  halt();
  if (impl_->thread.joinable()) impl_->thread.join();
}

bool TRegMonitorThread::start() {
  Impl& d = *impl_;
  if (d.thread.joinable() || d.inotify >= 0) return false;
  {
    std::lock_guard lock(d.m);
    if (d.halted) return false;
  }
  d.inotify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  d.wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (d.inotify < 0 || d.wake < 0) return false;
  bool any = false;
  for (const auto& f : d.folders) any = d.watch(f) || any;
  if (!any) return false;
  d.thread = std::thread([impl = impl_] { impl->run(); });
  return true;
}

void TRegMonitorThread::halt() {
  Impl& d = *impl_;
  {
    std::lock_guard lock(d.m);
    d.halted = true;
  }
  if (d.wake >= 0) {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t r = write(d.wake, &one, sizeof one);
  }
}

}  // namespace quillet::link
