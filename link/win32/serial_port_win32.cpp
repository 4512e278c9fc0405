// The serial port on Win32: an overlapped handle, so that every wait sits beside a cancel
// event and interrupt() can end it at once. The driver keeps the read timeouts itself
// (COMMTIMEOUTS), with the same meaning as on every other platform.
#include <windows.h>

#include <atomic>

#include "files/win32/win32_text.h"
#include "link/port_list.h"
#include "link/port_trace.h"
#include "link/rfc2217.h"
#include "link/win32/comm_timeouts.h"

namespace quillet::link {

namespace {

constexpr DWORD kQueueSize = 4096;
constexpr WORD kXonXoffLimit = 1024;

// A transfer that ended by its time limit or by interrupt() is a short one; any other failure
// means the device went away (a pulled adapter answers ACCESS_DENIED, BAD_COMMAND or
// GEN_FAILURE, and aborts the transfer that was waiting: OPERATION_ABORTED without our own
// cancel). Drivers differ in how they report a time limit: a short count, ERROR_TIMEOUT
// (Wine), ERROR_SEM_TIMEOUT or ERROR_COUNTER_TIMEOUT.
bool lostDevice(DWORD err, bool cancelledHere) {
  switch (err) {
    case ERROR_OPERATION_ABORTED:
      return !cancelledHere;
    case ERROR_TIMEOUT:
    case ERROR_SEM_TIMEOUT:
    case ERROR_COUNTER_TIMEOUT:
      return false;
    default:
      return true;
  }
}

class Win32SerialPort final : public Port {
 public:
  Win32SerialPort(HANDLE h, HANDLE cancel, HANDLE readDone, HANDLE writeDone)
      : h_(h), cancel_(cancel), readDone_(readDone), writeDone_(writeDone) {}

  ~Win32SerialPort() override {
    CloseHandle(h_);
    CloseHandle(cancel_);
    CloseHandle(readDone_);
    CloseHandle(writeDone_);
  }

  bool configure(const LineSettings& line) override {
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(h_, &dcb)) return false;
    dcb.BaudRate = line.baud;
    dcb.ByteSize = line.byteSize;
    dcb.Parity = line.parity;
    dcb.StopBits = line.stopBits;
    dcb.XonLim = kXonXoffLimit;
    dcb.XoffLim = kXonXoffLimit;
    // Every byte value has to pass unchanged both ways, so whatever a port reports of flow
    // control, error replacement or null stripping goes. (Wine reports a pty's IXON as
    // fOutX, which would swallow 0x11 and 0x13 from a chip's data.) DTR and RTS stay as the
    // port has them unless they were a handshake.
    dcb.fBinary = TRUE;
    dcb.fParity = line.parity != NOPARITY;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fErrorChar = FALSE;
    dcb.fNull = FALSE;
    dcb.fAbortOnError = FALSE;
    if (dcb.fDtrControl == DTR_CONTROL_HANDSHAKE) dcb.fDtrControl = DTR_CONTROL_ENABLE;
    if (dcb.fRtsControl == RTS_CONTROL_HANDSHAKE || dcb.fRtsControl == RTS_CONTROL_TOGGLE)
      dcb.fRtsControl = RTS_CONTROL_ENABLE;
    if (!SetCommState(h_, &dcb)) return false;
    if (!SetupComm(h_, kQueueSize, kQueueSize)) return false;
    // No operation waits for port events; the mask is only what the device expects set.
    return SetCommMask(h_, EV_TXEMPTY) != 0;
  }

  bool setTimeouts(const Timeouts& t) override {
    COMMTIMEOUTS c = win32::commTimeoutsFor(t);
    return SetCommTimeouts(h_, &c) != 0;
  }

  std::size_t read(std::uint8_t* dst, std::size_t n) override {
    if (n == 0 || dead_ || interrupted_.load()) return 0;
    return transfer(readDone_, [&](OVERLAPPED* ov) {
      return ReadFile(h_, dst, static_cast<DWORD>(n), nullptr, ov);
    });
  }

  std::size_t write(const std::uint8_t* src, std::size_t n) override {
    if (n == 0 || interrupted_.load()) return 0;
    return transfer(writeDone_, [&](OVERLAPPED* ov) {
      return WriteFile(h_, src, static_cast<DWORD>(n), nullptr, ov);
    });
  }

  // The result is not acted on: a port without modem lines (a virtual one) refuses.
  void setDtr(bool raised) override { EscapeCommFunction(h_, raised ? SETDTR : CLRDTR); }

  void purge() override { PurgeComm(h_, PURGE_RXCLEAR | PURGE_TXCLEAR); }

  void interrupt() override {
    interrupted_.store(true);
    SetEvent(cancel_);  // manual reset: every later wait ends at once too
  }

  bool gone() override { return dead_.load(); }

  // The driver of a pulled adapter refuses every call on its handle, this one too. Only its
  // two refusals count: another failure (a port driver that lacks the call) says nothing.
  bool lookForGone() override {
    if (dead_.load() || interrupted_.load()) return dead_.load();
    DWORD errors = 0;
    COMSTAT status{};
    if (!ClearCommError(h_, &errors, &status)) {
      const DWORD err = GetLastError();
      if (err == ERROR_BAD_COMMAND || err == ERROR_ACCESS_DENIED) dead_ = true;
    }
    return dead_.load();
  }

 private:
  // Starts one overlapped transfer and waits for it or for interrupt(); returns the count
  // that moved. A failure of the device (pulled adapter) makes every later read return 0.
  template <typename Start>
  std::size_t transfer(HANDLE done, Start start) {
    OVERLAPPED ov{};
    ov.hEvent = done;
    ResetEvent(done);
    DWORD count = 0;
    if (!start(&ov)) {
      const DWORD err = GetLastError();
      if (err != ERROR_IO_PENDING) {
        if (lostDevice(err, interrupted_.load())) dead_ = true;
        return 0;
      }
      const HANDLE waits[2] = {done, cancel_};
      if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0) CancelIoEx(h_, &ov);
    }
    // Also after a cancel: the transfer has to be finished before ov leaves scope.
    if (!GetOverlappedResult(h_, &ov, &count, TRUE)) {
      const DWORD err = GetLastError();
      if (lostDevice(err, interrupted_.load())) dead_ = true;
    }
    return count;
  }

  const HANDLE h_;
  const HANDLE cancel_;
  const HANDLE readDone_;
  const HANDLE writeDone_;
  std::atomic<bool> dead_{false};
  std::atomic<bool> interrupted_{false};
};

// Fails with the system's reason for it, for the faces to show beside their own message.
OpenFailure refuse(DWORD err) {
  // Windows says "access denied" of a port another program holds.
  const bool busy = err == ERROR_ACCESS_DENIED || err == ERROR_SHARING_VIOLATION;
  return {busy ? OpenFailureKind::Busy : OpenFailureKind::Other, quillet::win32::systemMessage(err)};
}

OpenResult openPort(const std::string& path) {
  const std::wstring wide = quillet::win32::widen(path);
  if (wide.empty()) return refuse(ERROR_INVALID_NAME);
  // No sharing: a port held by another program does not open.
  const HANDLE h = CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                               FILE_FLAG_OVERLAPPED, nullptr);
  if (h == INVALID_HANDLE_VALUE) return refuse(GetLastError());
  const HANDLE cancel = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  const HANDLE readDone = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  const HANDLE writeDone = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  const bool isPort = GetFileType(h) == FILE_TYPE_CHAR;
  if (!cancel || !readDone || !writeDone || !isPort) {
    const DWORD err = GetLastError();
    for (HANDLE e : {cancel, readDone, writeDone})
      if (e) CloseHandle(e);
    CloseHandle(h);
    if (!isPort) return OpenFailure{OpenFailureKind::NotAPort, "not a serial port"};
    return refuse(err);
  }
  // A real port starts with empty queues; a virtual one may still hold what its last user
  // never read.
  PurgeComm(h, PURGE_RXCLEAR);
  return std::make_unique<Win32SerialPort>(h, cancel, readDone, writeDone);
}

}  // namespace

PortOpener systemPortOpener() { return withTraceFromEnvironment(withNetworkPorts(openPort)); }

}  // namespace quillet::link
