/*
 * Wraps the device layer for Python. It turns a device::Error into an instance of the matching
 * class from the quillet.errors module, picks the port to open, and defines Device, which owns the
 * connection and the session built on it. Every operation goes through run(): one at a time under
 * busy_, executed by runBlocking, and preceded by a fresh connect when endRun() asked for one.
 * After an operation, run() marks the device closed, with the reason in closedWhy_, when the
 * connect failed, Ctrl+C interrupted it, or a failed step closed the connection. closed_ is atomic
 * because close() may come from another thread.
 */
#include "python/device.h"

#include <nlohmann/json.hpp>

#include "job/errors.h"
#include "job/ports.h"
#include "link/port_list.h"

namespace quillet::python {

namespace {

// The exception class of each kind of error.
const char* exceptionClass(job::ErrorKind kind) {
  // The switch returns for the three kinds it names.
  switch (kind) {
    case job::ErrorKind::File: return "FileError";
    case job::ErrorKind::Port: return "PortError";
    case job::ErrorKind::Device: return "DeviceError";
  }
  // Reached only for a value outside those three kinds; it falls back to the device error class.
  return "DeviceError";
}

// Null becomes None, strings become str, and integers (signed or unsigned) become int. Anything
// else, such as floats, booleans, arrays or objects, is passed on as its JSON text.
py::object toPython(const nlohmann::json& j) {
  if (j.is_null()) return py::none();
  if (j.is_string()) return py::str(j.get<std::string>());
  if (j.is_number_integer() || j.is_number_unsigned()) return py::int_(j.get<long long>());
  return py::str(j.dump());
}

}  // namespace

// Reads name, number and meaning from the error's JSON. reason and line become None when the JSON
// lacks them. The exception is set as Python's current error, and error_already_set then carries
// it out through pybind11. Needs the GIL.
[[noreturn]] void raise(const device::Error& e) {
  const nlohmann::json j = job::errorJson(e);
  py::object type = py::module_::import("quillet.errors").attr(exceptionClass(job::errorKind(e)));
  py::object reason = j.contains("reason") ? toPython(j["reason"]) : py::none();
  py::object line = j.contains("line") ? toPython(j["line"]) : py::none();
  py::object exc = type(toPython(j["name"]), toPython(j["number"]), toPython(j["meaning"]), reason, line);
  PyErr_SetObject(type.ptr(), exc.ptr());
  throw py::error_already_set();
}

// The number field is always None here. An empty reason also becomes None rather than an empty
// string.
[[noreturn]] void raiseQuillet(const char* cls, const std::string& name, const std::string& meaning,
                               const std::string& reason) {
  py::object type = py::module_::import("quillet.errors").attr(cls);
  py::object exc = type(name, py::none(), meaning, reason.empty() ? py::object(py::none()) : py::str(reason));
  PyErr_SetObject(type.ptr(), exc.ptr());
  throw py::error_already_set();
}

// portFor returns an empty string when it cannot settle on one port and fills fit with the
// candidates. An empty fit means nothing was found; a non-empty fit means there were several to
// choose from.
std::string choosePort(const std::string& asked) {
  std::vector<std::string> fit;
  const std::string port = job::portFor(link::listPorts(), asked, &fit);
  if (!port.empty()) return port;
  const device::Error none(device::ErrorCode::NoPortNamed);
  raiseQuillet("PortError", none.name(), device::meaning(none.code),
               fit.empty() ? "No USB serial port and no simulator found; name a port."
                           : "Several ports to choose from; name one.");
}

// Members are built in declaration order, so report_ exists before session_ is given it. If
// choosePort raises, the members already built are destroyed and no connect happens.
Device::Device(const std::string& port, Role role, const std::string& baud)
    : conn_(std::make_unique<link::Connection>(link::systemPortOpener())),
      session_(std::make_unique<device::Session>(*conn_, report_)),
      snif_(std::make_unique<emulator::SniffCapture>()),
      port_(choosePort(port)),
      role_(role),
      baud_(baud) {
  // A stop ends once the line has been quiet a moment, as on the command line.
  conn_->setQuietDrain(true);
  // The connect runs through run() so that Ctrl+C works during it. connectFirst_ is still false at
  // this point, so run() only does this work. The port is closed before the error is raised,
  // because a constructor that throws leaves no destructor to run.
  std::optional<device::Result<device::DeviceInfo>> r;
  const auto as = role == Role::Programmer ? device::ConnectAs::Programmer : device::ConnectAs::Spy;
  run([&] { r.emplace(device::bInfoClick(*session_, as, port_, baud)); }, py::none());
  if (!*r) {
    conn_->closecom();
    closed_ = true;
    raise(r->error());
  }
  info_ = r->value();
}

// close() can raise, for example through py::gil_scoped_release, and an exception must not escape
// a destructor, so every exception is dropped here.
Device::~Device() {
  // Without the GIL: an operation another thread waits on may need it to end.
  try {
    close();
  } catch (...) {
  }
}

// closed_ is set before the lock is tried. A run() waiting on busy_ then fails its second
// ensureOpen instead of starting on a closed port.
void Device::close() {
  closed_ = true;
  std::unique_lock lock(busy_, std::try_to_lock);
  if (!lock) {
    // An operation runs on another thread: wake it so that it ends at once, then wait for it.
    conn_->abort();
    // The thread that runs the operation takes the GIL back every slice. Holding the GIL while
    // blocking on busy_ would leave both threads waiting on each other.
    py::gil_scoped_release nogil;
    lock.lock();
  }
  conn_->closecom();
}

// closedWhy_ is filled only when something other than close() closed the device, so its message
// takes precedence over the plain one.
void Device::ensureOpen() const {
  if (!closed_) return;
  if (!closedWhy_.empty()) throw py::value_error(closedWhy_);
  throw py::value_error("the device is closed");
}

// The checks run in this order: closed, then wrong role, then held by a run or capture. The role
// message names the role that is needed. The held case raises std::runtime_error, which pybind11
// turns into RuntimeError.
void Device::needRole(Role role, const char* what) const {
  ensureOpen();
  if (role != role_)
    throw py::value_error(std::string(what) + " needs the device opened with role=\"" +
                          (role == Role::Programmer ? "programmer" : "emulator") + "\"");
  if (held_) throw std::runtime_error(std::string(what) + ": an emulation or capture runs on this device; stop it first");
}

// busy_ is taken for the whole operation, including the connect again and the bookkeeping after
// it.
void Device::run(const std::function<void()>& work, const py::object& progress) {
  ensureOpen();
  std::unique_lock lock(busy_, std::try_to_lock);
  if (!lock) {
    // Another thread's operation on this device goes first.
    py::gil_scoped_release nogil;
    lock.lock();
  }
  // Checked a second time because close() may have run on another thread while this one waited for
  // busy_.
  ensureOpen();
  report_.startOperation();
  // The worker thread reads this local copy and writes to connectError and connectedAgain, so it
  // touches none of this object's members. The caller's thread copies the results back after
  // runBlocking returns.
  const bool connectFirst = connectFirst_;
  std::optional<device::Error> connectError;
  std::optional<device::DeviceInfo> connectedAgain;  // info_ is read from other Python threads
  const auto as = role_ == Role::Programmer ? device::ConnectAs::Programmer : device::ConnectAs::Spy;
  runBlocking([&] {
    if (connectFirst) {
      auto r = device::bInfoClick(*session_, as, port_, baud_);
      if (!r) {
        connectError = r.error();
        return;
      }
      connectedAgain = r.value();
    }
    work();
  }, report_, progress, [this] {
    closed_ = true;
    closedWhy_ = "the device was closed when the operation was interrupted";
    conn_->abort();
  });
  if (connectedAgain) info_ = *connectedAgain;
  // The flag is cleared only after a successful connect. A failure in work itself after that
  // connect still leaves it cleared.
  if (connectFirst && !connectError) connectFirst_ = false;
  if (connectError) {
    conn_->closecom();
    closed_ = true;
    closedWhy_ = "the device did not answer when it was connected again after a run; open it again";
    raise(*connectError);
  }
  // A failed step disconnects, as in the window: the device must be opened again.
  if (!conn_->isOpen() && !closed_) {
    closed_ = true;
    closedWhy_ = "the device was disconnected after an error; open it again";
  }
}

// The port closes now, and the next run() connects again before its work.
void Device::endRun() {
  conn_->closecom();
  connectFirst_ = true;
}

job::JobOutcome Device::transfer(const job::TransferPlan& plan, std::span<const std::uint8_t> image,
                                 const py::object& progress) {
  job::JobOutcome o;
  job::JobFace face;
  // The job is handed info_, whose value is read on the caller's thread before the worker starts.
  run([&] { o = job::transferSteps(*session_, info_, plan.file, plan, image, face); }, progress);
  // A job error is raised only after run() has returned, back on the caller's thread with the GIL
  // held.
  if (o.error) raise(*o.error);
  return o;
}

}  // namespace quillet::python
