// The port watch on Win32: change notification on the SERIALCOMM key, and a second event
// beside it so that halting never waits on the registry.
#include <windows.h>

#include <mutex>
#include <thread>

#include "link/port_watch.h"
#include "link/win32/registry_keys.h"

namespace quillet::link {

namespace {
// Names, attributes, last set and security, of the key and everything below it.
constexpr DWORD kNotifyFilter = REG_NOTIFY_CHANGE_NAME | REG_NOTIFY_CHANGE_ATTRIBUTES |
                                REG_NOTIFY_CHANGE_LAST_SET | REG_NOTIFY_CHANGE_SECURITY;
}  // namespace

struct TRegMonitorThread::Impl {
  struct Watched {
    HKEY key = nullptr;
    HANDLE changeEvent = nullptr;
  };

  ~Impl() {
    for (const Watched& w : watched) {
      RegCloseKey(w.key);
      CloseHandle(w.changeEvent);
    }
    if (wake) CloseHandle(wake);
  }

  // Opens the key for reading (which includes the right to be notified). A key that is not
  // there yet (SERIALCOMM appears with the first port) is watched through its parent.
  bool watch(const std::string& name) {
    const auto parsed = win32::parseKeyName(name);
    if (!parsed) return false;
    std::wstring path = parsed->path;
    HKEY key = nullptr;
    while (RegOpenKeyExW(parsed->root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
      const auto slash = path.rfind(L'\\');
      if (slash == std::wstring::npos) return false;
      path.resize(slash);
    }
    const HANDLE ev = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!ev) {
      RegCloseKey(key);
      return false;
    }
    watched.push_back({key, ev});
    return true;
  }

  // Armed on the watch thread: the system ties the notification to the thread that asked.
  void arm(const Watched& w) { RegNotifyChangeKeyValue(w.key, TRUE, kNotifyFilter, w.changeEvent, TRUE); }

  void run(HANDLE armed) {
    for (const Watched& w : watched) arm(w);
    SetEvent(armed);
    std::vector<HANDLE> waits{wake};
    for (const Watched& w : watched) waits.push_back(w.changeEvent);
    while (true) {
      const DWORD r = WaitForMultipleObjects(static_cast<DWORD>(waits.size()), waits.data(), FALSE, INFINITE);
      if (r == WAIT_OBJECT_0 || r < WAIT_OBJECT_0 || r >= WAIT_OBJECT_0 + waits.size()) return;
      {
        // Decided under the lock halt() takes: a notice either began before halt() or never.
        std::lock_guard lock(m);
        if (halted) return;
      }
      // Armed again before the window rereads the list: a change while it does (or while it
      // is busy) gives one more notice instead of going unseen.
      const Watched& w = watched[r - WAIT_OBJECT_0 - 1];
      ResetEvent(w.changeEvent);
      arm(w);
      notify();
    }
  }

  Notify notify;
  std::vector<std::string> keys;
  std::vector<Watched> watched;
  std::mutex m;
  bool halted = false;  // guarded by m
  HANDLE wake = nullptr;
  std::thread thread;
};

TRegMonitorThread::TRegMonitorThread(Notify notify, std::vector<std::string> keys)
    : impl_(std::make_shared<Impl>()) {
  impl_->notify = std::move(notify);
  impl_->keys = keys.empty() ? std::vector<std::string>{win32::kSerialCommKey} : std::move(keys);
}

TRegMonitorThread::~TRegMonitorThread() {
  halt();
  if (impl_->thread.joinable()) impl_->thread.join();
}

bool TRegMonitorThread::start() {
  Impl& d = *impl_;
  if (d.thread.joinable() || d.wake) return false;
  {
    std::lock_guard lock(d.m);
    if (d.halted) return false;
  }
  d.wake = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!d.wake) return false;
  bool any = false;
  for (const auto& k : d.keys) any = d.watch(k) || any;
  if (!any) return false;
  // Returns once the notifications are armed, so no change after start() goes unseen.
  const HANDLE armed = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!armed) return false;
  d.thread = std::thread([impl = impl_, armed] { impl->run(armed); });
  WaitForSingleObject(armed, INFINITE);
  CloseHandle(armed);
  return true;
}

void TRegMonitorThread::halt() {
  Impl& d = *impl_;
  {
    std::lock_guard lock(d.m);
    d.halted = true;
  }
  if (d.wake) SetEvent(d.wake);
}

}  // namespace quillet::link
