// quillet._quillet: the device, its operations, runs and captures, image files and the trace
// decoder, for the Python package `quillet` (python/quillet/__init__.py re-exports it).
#include <pybind11/functional.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "device/catalogue.h"
#include "device/image_files.h"
#include "device/transfer.h"
#include "emulator/image_transfer.h"
#include "image/compare.h"
#include "job/models.h"
#include "job/ports.h"
#include "job/transfer.h"
#include "link/port_list.h"
#include "link/protocol.h"
#include "programmer/chip_transfer.h"
#include "python/device.h"
#include "python/run.h"
#include "quillet/version.h"
#include "trace/access.h"

namespace py = pybind11;
using namespace quillet;
using python::Device;
using python::PyAccess;
using python::Role;

namespace {

// ---- arguments ----

job::ModelChoice modelArg(const std::string& typed, std::optional<int> family) {
  // An unknown name is reported together with near misses, quoted by alternatives(), or else with
  // a pointer to models().
  const auto m = job::findModel(typed);
  if (!m) {
    const auto near = job::nearMisses(typed, job::allModelNames());
    throw py::value_error("unknown model \"" + typed + "\"" +
                          (near.empty() ? std::string("; quillet.models() lists them")
                                        : "; did you mean " + job::alternatives(near, "\"") + "?"));
  }
  // The family is checked only when the caller asks for one, as decode(), run(), sniff() and
  // capture() do.
  if (family && m->family != *family) {
    // Picks "an" before the I2C family name and "a" before the others. For example, "24c02" given
    // where Microwire is needed reads: "24c02" is an I2C model; this needs a Microwire model.
    const auto name = [](int f) {
      return std::string(f == device::kFamilyI2C ? "an " : "a ") + device::ee_family[static_cast<std::size_t>(f)];
    };
    throw py::value_error("\"" + typed + "\" is " + name(m->family) + " model; this needs " + name(*family) + " model");
  }
  return *m;
}

// With format None, the FileOptions default stays in place. An unknown name raises ValueError
// listing the names accepted.
image::FileOptions fileOptions(const std::optional<std::string>& format, bool swap16, bool truncate = false) {
  image::FileOptions o;
  if (format) {
    const auto f = image::formatFromName(*format);
    if (!f) throw py::value_error("unknown image format \"" + *format + "\"; give \"bin\", \"ihex\", \"srec\" or \"auto\"");
    o.format = *f;
  }
  o.swap16 = swap16;
  o.truncate = truncate;
  return o;
}

// Called first by every operation, so a non-callable progress fails before any device work or file
// access.
void checkProgress(const py::object& progress) {
  if (!progress.is_none() && !PyCallable_Check(progress.ptr()))
    throw py::type_error("progress must be a callable taking (done, total), not " +
                         std::string(py::str(py::type::handle_of(progress).attr("__name__"))));
}

// An image given as bytes (any buffer of bytes) or as the path of an image file.
struct ImageArg {
  // When path is set, bytes stays empty; imageArg returns as soon as it finds a path.
  std::optional<std::string> path;
  std::vector<std::uint8_t> bytes;
};

// Returns nullopt for objects that are neither str nor path-like, which lets callers try them as a
// buffer. os.fspath may yield bytes for a bytes path object, and that is refused with TypeError.
std::optional<std::string> pathArg(const py::handle& h) {
  if (!py::isinstance<py::str>(h) && !py::hasattr(h, "__fspath__")) return std::nullopt;
  py::object p = py::module_::import("os").attr("fspath")(h);
  if (!py::isinstance<py::str>(p)) throw py::type_error("a path must be text (str or os.PathLike of str)");
  return p.cast<std::string>();
}

// The path test comes first, so a str is always taken as a file's path and never as image content.
ImageArg imageArg(const py::handle& h) {
  ImageArg a;
  if ((a.path = pathArg(h))) return a;
  if (!PyObject_CheckBuffer(h.ptr()))
    throw py::type_error("the image must be bytes, bytearray, memoryview or a file's path, not " +
                         std::string(py::str(py::type::handle_of(h).attr("__name__"))));
  // builtins.bytes copies any buffer object (bytearray, memoryview or array) into one immutable
  // bytes, which is then copied into the vector.
  const std::string s = py::bytes(py::module_::import("builtins").attr("bytes")(h));
  a.bytes.assign(s.begin(), s.end());
  return a;
}

// Copies the vector into a new Python bytes object.
py::bytes toBytes(const std::vector<std::uint8_t>& v) {
  return {reinterpret_cast<const char*>(v.data()), v.size()};
}

// The plan's input from the image argument: a file read as the command line reads it, or the
// bytes as given (their length checked here, with Python's own exceptions).
void setInput(job::TransferPlan& plan, const ImageArg& a, const image::Target& target, bool writing) {
  // A path is read through readImageOnce with the plan's selection and options, so its size rules
  // are the job's own and its errors are raised as the job's errors.
  if (a.path) {
    plan.file = *a.path;
    const auto read = job::readImageOnce(plan);
    if (!read) python::raise(read.error());
    return;
  }
  // The length checks apply only to bytes given directly. A file is checked by readImageOnce
  // instead.
  if (a.bytes.empty())
    throw py::value_error(writing ? "the image is empty (to erase a chip use erase())" : "the image is empty");
  // Only writes refuse an oversize image unless truncate is set. Verifies and compares pass the
  // excess through and keep it counted in input.length.
  if (writing && a.bytes.size() > target.size && !plan.options.truncate)
    throw py::value_error("the image has " + std::to_string(a.bytes.size()) + " bytes; " + target.name + " holds " +
                          std::to_string(target.size) + " (truncate=True writes its first " +
                          std::to_string(target.size) + ")");
  plan.file = "(bytes)";
  plan.input.length = a.bytes.size();
  // input.length keeps the full length while only the first target.size bytes are stored. For
  // example, 300 bytes with truncate=True against a 256-byte chip give length 300 and 256 stored
  // bytes.
  plan.input.bytes.assign(a.bytes.begin(), a.bytes.begin() + static_cast<std::ptrdiff_t>(std::min(a.bytes.size(), target.size)));
}

// Where a read's bytes go: the file, or (none given) only back to the caller.
void setOutput(job::TransferPlan& plan, const py::object& file) {
  // With no file, the save step is replaced by one that writes nothing and reports "(bytes)" as
  // the place it saved to. The bytes come back only through the outcome.
  if (file.is_none()) {
    plan.save = [](std::span<const std::uint8_t>) { return device::Result<std::string>(std::string("(bytes)")); };
    return;
  }
  const auto path = pathArg(file);
  if (!path) throw py::type_error("file must be a path (str or os.PathLike)");
  // A path becomes plan.file; the default save of the job is left in place.
  plan.file = *path;
}

// ---- findings ----

struct PyComparison {
  // other is passed to comparisonText, which uses it in the text it returns.
  image::Comparison c;
  std::string other;  // "chip" or "emulator"
};

struct PyBlankCheck {
  image::BlankCheck b;
};

// The finding is set as an attribute of the exception, "comparison" or "check", so that a caller
// catching MismatchError can inspect the differences. The number field is None.
[[noreturn]] void raiseMismatch(const char* name, const char* meaning, const std::string& text, py::object finding,
                                const char* attribute) {
  py::object type = py::module_::import("quillet.errors").attr("MismatchError");
  py::object exc = type(name, py::none(), meaning, text);
  exc.attr(attribute) = std::move(finding);
  PyErr_SetObject(type.ptr(), exc.ptr());
  throw py::error_already_set();
}

// ---- the device's operations ----

job::TransferPlan chipPlan(Device& d, job::Transfer op, const std::string& model, const char* what) {
  // needRole runs before the model is parsed, so a closed device, the wrong role or a held device
  // is reported before a bad model name. The selection's third field is always 0 here.
  d.needRole(Role::Programmer, what);
  const auto m = modelArg(model, std::nullopt);
  job::TransferPlan plan;
  plan.op = op;
  plan.sel = {m.family, m.model, 0};
  return plan;
}

// Emulator operations carry no model; their size comes from the device or from the fixed target
// each caller passes.
job::TransferPlan emuPlan(Device& d, job::Transfer op, const char* what) {
  d.needRole(Role::Emulator, what);
  job::TransferPlan plan;
  plan.op = op;
  return plan;
}

py::bytes chipRead(Device& d, const std::string& model, const py::object& file, std::optional<std::string> format,
                   bool swap16, const py::object& progress) {
  checkProgress(progress);
  auto plan = chipPlan(d, job::Transfer::ChipRead, model, "read()");
  plan.options = fileOptions(format, swap16);
  setOutput(plan, file);
  // transfer raises any job error; only the bytes of the outcome reach Python.
  return toBytes(d.transfer(plan, {}, progress).bytes);
}

// Rounds up to whole blocks. With 128-byte blocks, 300 bytes give (300 + 127) / 128 = 3.
std::size_t blocksOf(std::size_t bytes) { return (bytes + device::kBlockBytes - 1) / device::kBlockBytes; }

std::size_t chipWrite(Device& d, const std::string& model, const py::object& image, bool verify, bool onlyChanged,
                      bool truncate, std::optional<std::string> format, bool swap16, const py::object& progress) {
  checkProgress(progress);
  auto plan = chipPlan(d, job::Transfer::ChipWrite, model, "write()");
  plan.options = fileOptions(format, swap16, truncate);
  plan.verify = verify;
  plan.onlyChanged = onlyChanged;
  // The image is checked against the chip's own target, so an image longer than the chip is
  // refused unless truncate is set.
  setInput(plan, imageArg(image), programmer::chipTarget(plan.sel), true);
  const auto o = d.transfer(plan, plan.input.bytes, progress);
  // A failed read-back after the write is raised as MismatchError carrying the Comparison, rather
  // than returned.
  if (o.ending == job::Ending::Differs && o.comparison)
    raiseMismatch("verify_failed", "the chip does not hold what was written", image::comparisonText(*o.comparison),
                  py::cast(PyComparison{*o.comparison, "chip"}), "comparison");
  // When the job reports no block count, the count falls back to the whole chip's blocks.
  return o.blocksWritten.value_or(blocksOf(programmer::chipTarget(plan.sel).size));
}

PyComparison chipVerify(Device& d, const std::string& model, const py::object& image,
                        const std::vector<std::pair<std::uint64_t, std::uint64_t>>& skip, bool truncate,
                        std::optional<std::string> format, bool swap16, const py::object& progress) {
  checkProgress(progress);
  auto plan = chipPlan(d, job::Transfer::ChipVerify, model, "verify()");
  plan.options = fileOptions(format, swap16, truncate);
  const image::Target chip = programmer::chipTarget(plan.sel);
  for (const auto& [at, length] : skip) {
    // The test is written as length > chip.size - at, with at < chip.size checked first, so that
    // at + length cannot overflow. For example, on a 256-byte chip (250, 10) fails because 10 > 6,
    // while (250, 6) passes.
    if (length == 0 || at >= chip.size || length > chip.size - at)
      throw py::value_error("skip (" + std::to_string(at) + ", " + std::to_string(length) + ") is not within " +
                            chip.name + " (" + std::to_string(chip.size) + " bytes)");
    plan.skip.push_back({at, length});
  }
  setInput(plan, imageArg(image), chip, false);
  const auto o = d.transfer(plan, plan.input.bytes, progress);
  // With no comparison in the outcome, an empty Comparison is returned.
  return {o.comparison.value_or(image::Comparison{}), "chip"};
}

// erase() and blank_check() share this path. Only an erase turns a non-blank result into
// MismatchError; a blank check returns the finding either way.
PyBlankCheck chipCheck(Device& d, const std::string& model, bool erase, const py::object& progress) {
  checkProgress(progress);
  auto plan = chipPlan(d, erase ? job::Transfer::ChipErase : job::Transfer::ChipBlankCheck, model,
                       erase ? "erase()" : "blank_check()");
  const auto o = d.transfer(plan, {}, progress);
  const PyBlankCheck found{o.check.value_or(image::BlankCheck{})};
  if (erase && !found.b.blank())
    raiseMismatch("not_blank", "the chip is not blank after the erase", image::blankCheckText(found.b),
                  py::cast(found), "check");
  return found;
}

std::size_t emuUpload(Device& d, const py::object& image, bool onlyChanged, bool truncate,
                      std::optional<std::string> format, bool swap16, const py::object& progress) {
  checkProgress(progress);
  auto plan = emuPlan(d, job::Transfer::EmuUpload, "upload()");
  plan.options = fileOptions(format, swap16, truncate);
  plan.onlyChanged = onlyChanged;
  // Sized from the signature the device reported when it was opened.
  const image::Target memory = emulator::emulatorTarget(d.info().signature);
  const ImageArg a = imageArg(image);
  // A file is read against the target for link::SIGNATURE_2K, while bytes are checked against the
  // memory of the connected device.
  setInput(plan, a, a.path ? emulator::emulatorTarget(link::SIGNATURE_2K) : memory, true);
  const auto o = d.transfer(plan, plan.input.bytes, progress);
  // When the job gives no count, the blocks are counted from the bytes kept, capped at the device
  // memory's size.
  return o.blocksWritten.value_or(blocksOf(std::min(plan.input.bytes.size(), memory.size)));
}

py::bytes emuDownload(Device& d, const py::object& file, std::optional<std::string> format, bool swap16,
                      const py::object& progress) {
  checkProgress(progress);
  auto plan = emuPlan(d, job::Transfer::EmuDownload, "download()");
  plan.options = fileOptions(format, swap16);
  setOutput(plan, file);
  return toBytes(d.transfer(plan, {}, progress).bytes);
}

PyComparison emuCompare(Device& d, const py::object& image, bool truncate, std::optional<std::string> format,
                        bool swap16, const py::object& progress) {
  checkProgress(progress);
  auto plan = emuPlan(d, job::Transfer::EmuCompare, "compare()");
  plan.options = fileOptions(format, swap16, truncate);
  // The image is checked against the target for link::SIGNATURE_2K, whether it is a file or bytes.
  setInput(plan, imageArg(image), emulator::emulatorTarget(link::SIGNATURE_2K), false);
  const auto o = d.transfer(plan, plan.input.bytes, progress);
  return {o.comparison.value_or(image::Comparison{}), "emulator"};
}

// "spy" and "sniffer" are accepted as names of the emulator role as well.
Role roleArg(const std::string& role) {
  if (role == "programmer") return Role::Programmer;
  if (role == "emulator" || role == "spy" || role == "sniffer") return Role::Emulator;
  throw py::value_error("role must be \"programmer\" or \"emulator\", not \"" + role + "\"");
}

std::string baudArg(const py::object& baud) {
  // Python's bool is a subclass of int, so it is rejected before the int test would accept True as
  // 1.
  if (py::isinstance<py::bool_>(baud)) throw py::type_error("baud must be a number");
  // An int becomes its decimal text. A str passes through unchecked and is handed to the connect
  // as given.
  if (py::isinstance<py::int_>(baud)) return std::to_string(baud.cast<long long>());
  if (py::isinstance<py::str>(baud)) return baud.cast<std::string>();
  throw py::type_error("baud must be a number");
}

// ---- the package's plain values ----

struct PortEntry {
  // name opens the port; label is what open() also accepts; kind is the text kindName gives for
  // the port.
  std::string name, label, kind;
};

struct ModelEntry {
  std::string name, family;
  std::int32_t size = 0;
};

std::string hex(std::uint64_t v, int digits) {
  char t[24];
  // The width is zero-padded to digits, and a longer value is not cut. hex(0xFF, 6) gives
  // "0x0000FF", and hex(0x1E9587, 6) gives "0x1E9587". 24 chars hold "0x", 16 hex digits and the
  // terminator.
  std::snprintf(t, sizeof t, "0x%0*llX", digits, static_cast<unsigned long long>(v));
  return t;
}

// A negative byte marks a side that had ended, and it becomes None.
py::object optionalByte(int b) { return b < 0 ? py::object(py::none()) : py::int_(b); }

// Parsed by Python's json module, so stats() returns plain dicts and lists.
py::object jsonLoads(const std::string& text) { return py::module_::import("json").attr("loads")(text); }

// Tests each bit of kAllChecks against the mask and collects the names. A mask of 0 gives an empty
// frozenset.
py::frozenset checkSet(std::uint8_t checks) {
  py::set s;
  for (const trace::Check c : trace::kAllChecks)
    if (checks & c) s.add(py::str(std::string(trace::checkName(c))));
  return py::frozenset(s);
}

// A with block's end: the run or capture stopped through its stop handshake. When the block
// raised, its exception goes on and the stop's own, which would hide it, is dropped.
template <class T>
bool stopOnExit(T& running, const py::object& type, const py::object&, const py::object&) {
  // Returning false never suppresses the exception of the block. After a clean block, any error
  // from stop() propagates.
  if (type.is_none()) {
    running.stop();
    return false;
  }
  try {
    // Only Python-level errors from stop() are dropped here; other C++ exceptions still propagate.
    running.stop();
  } catch (py::error_already_set&) {
  }
  return false;
}


// The system's ports and the catalogue's models.
void bindPortsAndModels(py::module_& m) {
  // The entries are read-only, and a Port prints as its label and kind.
  py::class_<PortEntry>(m, "Port", "A serial port or an announced tessaly-sim, as quillet.ports() lists it.")
      .def_readonly("name", &PortEntry::name, "The path that opens it (/dev/ttyUSB0, or a simulator's link).")
      .def_readonly("label", &PortEntry::label, "What open() also takes: a simulator by its announced name.")
      .def_readonly("kind", &PortEntry::kind, "\"usb\", \"simulator\" or \"serial\".")
      .def("__repr__", [](const PortEntry& p) { return "<quillet.Port " + p.label + " (" + p.kind + ")>"; });

  py::class_<ModelEntry>(m, "Model", "A chip model of the catalogue.")
      .def_readonly("name", &ModelEntry::name, "\"93c46 8bit\", \"24c02\", ...")
      .def_readonly("family", &ModelEntry::family, "\"Microwire\" or \"I2C\".")
      .def_readonly("size", &ModelEntry::size, "Bytes.")
      .def("__repr__", [](const ModelEntry& e) {
        return "<quillet.Model " + e.name + " (" + e.family + ", " + std::to_string(e.size) + " bytes)>";
      });

  m.def(
      "ports",
      [] {
        std::vector<PortEntry> out;
        // Each port is listed as the path itself, its label and the name of its kind.
        for (const auto& p : link::listPorts()) out.push_back({p, link::portLabel(p), job::kindName(job::portKind(p))});
        return out;
      },
      "The system's serial ports, then the simulators running (tessaly-sim), as open() takes them.");
  m.def(
      "models",
      [] {
        std::vector<ModelEntry> out;
        // Microwire models come first, then I2C. Within a family, the index into modelNames is the
        // model number that modelSize takes.
        for (int family : {device::kFamilyMicrowire, device::kFamilyI2C}) {
          const auto names = device::modelNames(family);
          for (std::size_t i = 0; i < names.size(); ++i)
            out.push_back({names[i], device::ee_family[static_cast<std::size_t>(family)],
                           device::modelSize(family, static_cast<int>(i))});
        }
        return out;
      },
      "Every chip model: the Microwire ones (emulated, traced, programmed), then the I2C ones (sniffed, programmed).");
}

// What a device tells of itself.
void bindDeviceInfo(py::module_& m) {
  // DeviceInfo is exposed directly, with read-only fields; kind becomes text.
  py::class_<device::DeviceInfo>(m, "DeviceInfo", "What the device told of itself when it was opened.")
      .def_readonly("version", &device::DeviceInfo::version, "Its version reply as sent (\"eee 2.0\").")
      .def_property_readonly(
          "kind", [](const device::DeviceInfo& i) { return i.kind == device::DeviceKind::Full ? "full" : "programmer-only"; },
          "\"full\" (emulator, sniffer and programmer) or \"programmer-only\".")
      .def_readonly("serial", &device::DeviceInfo::serial, "Its serial number.")
      .def_readonly("signature", &device::DeviceInfo::signature, "Its chip signature (0x1E9587 ...).")
      .def_property_readonly(
          "emulator_bytes",
          [](const device::DeviceInfo& i) -> py::object {
            // Only a device of kind Full has an emulator, so other kinds give None.
            if (i.kind != device::DeviceKind::Full) return py::none();
            return py::int_(emulator::imageSize(i.signature));
          },
          "The emulator memory's size, None for a programmer-only device.")
      .def("__repr__", [](const device::DeviceInfo& i) {
        // The signature is printed with at least six hex digits.
        return "<quillet.DeviceInfo version=\"" + i.version + "\" kind=" +
               (i.kind == device::DeviceKind::Full ? "full" : "programmer-only") +
               " serial=" + std::to_string(i.serial) + " signature=" + hex(i.signature, 6) + ">";
      });
}

// What a verify, compare, erase or blank check found.
void bindFindings(py::module_& m) {
  // __bool__ mirrors same, so "if device.verify(...)" tests for a match.
  py::class_<PyComparison>(m, "Comparison",
                           "How an image compares with what a chip or the emulator holds; true when they are the same.")
      .def_property_readonly("same", [](const PyComparison& c) { return c.c.same(); })
      .def("__bool__", [](const PyComparison& c) { return c.c.same(); })
      .def_property_readonly("differing", [](const PyComparison& c) { return c.c.differing; }, "Bytes that differ.")
      .def_property_readonly(
          "first", [](const PyComparison& c) -> py::object { return c.c.same() ? py::object(py::none()) : py::int_(c.c.firstOffset); },
          "The first differing address, None when none differs.")
      .def_property_readonly(
          "differences",
          [](const PyComparison& c) {
            py::list out;
            // Each difference becomes a tuple of offset, image byte and target byte, where a
            // negative byte, marking an ended side, becomes None.
            for (const auto& d : c.c.differences)
              out.append(py::make_tuple(d.offset, optionalByte(d.fileByte), optionalByte(d.chipByte)));
            return out;
          },
          "Every difference within the target as (address, image byte, target byte); None where a side ended.")
      .def_property_readonly("judged", [](const PyComparison& c) { return c.c.judged; }, "Addresses 0 up to this were judged.")
      .def_property_readonly("skipped", [](const PyComparison& c) { return c.c.skipped; }, "Bytes left out (skip).")
      .def_property_readonly("text", [](const PyComparison& c) { return image::comparisonText(c.c, c.other); },
                             "\"Verified (0x0000-0x00FF).\" or \"Differs: ...\", as the log says it.")
      .def("__repr__", [](const PyComparison& c) { return "<quillet.Comparison " + image::comparisonText(c.c, c.other) + ">"; });

  // As with Comparison, truth is the blank result.
  py::class_<PyBlankCheck>(m, "BlankCheck", "Where a chip is not erased (0xFF); true when it is blank.")
      .def_property_readonly("blank", [](const PyBlankCheck& b) { return b.b.blank(); })
      .def("__bool__", [](const PyBlankCheck& b) { return b.b.blank(); })
      .def_property_readonly("not_blank", [](const PyBlankCheck& b) { return b.b.notBlank; }, "Bytes other than 0xFF.")
      .def_property_readonly(
          "first", [](const PyBlankCheck& b) -> py::object { return b.b.blank() ? py::object(py::none()) : py::int_(b.b.firstOffset); },
          "The first of them, None when blank.")
      .def_property_readonly("text", [](const PyBlankCheck& b) { return image::blankCheckText(b.b); })
      .def("__repr__", [](const PyBlankCheck& b) { return "<quillet.BlankCheck " + image::blankCheckText(b.b) + ">"; });
}

// A trace word decoded, alone or as a run gives it.
void bindTrace(py::module_& m) {
  // Each Access carries a shared Geometry, so __str__ and __repr__ can decode the line long after
  // the run or decode() call that made it.
  py::class_<PyAccess>(m, "Access",
                       "One trace word as the instruction the target clocked into the emulated 93Cxx, decoded for "
                       "the run's model as the window and quillet-cli decode it.")
      .def_property_readonly("seq", [](const PyAccess& a) { return a.access.seq; }, "The word's number in the run, from 0.")
      .def_property_readonly(
          "at_us", [](const PyAccess& a) -> py::object { return a.access.atUs < 0 ? py::object(py::none()) : py::int_(a.access.atUs); },
          "When the host received it, in microseconds from the run's start.")
      .def_property_readonly("word", [](const PyAccess& a) { return a.access.word; }, "The raw word as the device sent it.")
      .def_property_readonly("raw", [](const PyAccess& a) { return trace::rawText(a.access.word); },
                             "The word as the window's log shows it (\"02:0010\").")
      .def_property_readonly("opcode", [](const PyAccess& a) { return a.access.opcode(); })
      .def_property_readonly("instruction", [](const PyAccess& a) { return std::string(trace::instructionName(a.access.instruction)); },
                             "\"READ\", \"WRITE\", \"ERASE\", \"EWEN\", \"EWDS\", \"ERAL\", \"WRAL\", or \"?\".")
      .def_property_readonly("address", [](const PyAccess& a) { return a.access.address; },
                             "The address field (bytes in 8-bit organisation, 16-bit words in 16-bit).")
      .def_property_readonly("first_byte", [](const PyAccess& a) { return a.access.firstByte; },
                             "The first image byte it reads or changes.")
      .def_property_readonly("byte_count", [](const PyAccess& a) { return a.access.byteCount; },
                             "How many bytes; 0 for EWEN, EWDS and what has no place in the memory.")
      .def_property_readonly("checks", [](const PyAccess& a) { return checkSet(a.access.checks); },
                             "The checks it fails: \"write-not-enabled\", \"address-too-wide\", \"not-this-model\", "
                             "\"words-lost\".")
      .def_property_readonly("flagged", [](const PyAccess& a) { return a.access.checks != 0; })
      .def("__str__", [](const PyAccess& a) { return trace::decodedLine(a.access, *a.geometry); })
      .def("__repr__", [](const PyAccess& a) { return "<quillet.Access " + trace::decodedLine(a.access, *a.geometry) + ">"; });

  // Works without a device and decodes one word for a Microwire model.
  m.def(
      "decode",
      [](int word, const std::string& model) {
        // Checked while the word is still a Python int, before it is narrowed to 16 bits; without
        // the check, 0x10000 would wrap to 0.
        if (word < 0 || word > 0xFFFF) throw py::value_error("a trace word is 16 bits (0 to 0xFFFF)");
        const auto mc = modelArg(model, device::kFamilyMicrowire);
        // The geometry is shared with the returned Access, which keeps it alive for its later
        // formatting.
        auto g = std::make_shared<const trace::Geometry>(*trace::Geometry::ofModel(mc.model));
        return PyAccess{trace::decodeWord(static_cast<std::uint16_t>(word), *g), g};
      },
      py::arg("word"), py::arg("model"), "One trace word decoded for a Microwire model.");
}

// An emulation run with its trace, for a with block.
void bindRun(py::module_& m) {
  // Run is a context manager and an iterator of its own; __iter__ returns the run itself.
  py::class_<python::Run>(m, "Run",
                          "An emulation run with its trace: use it in a with block, which starts it and stops it "
                          "through the stop handshake however the block ends. Iterating gives each access in order; "
                          "each one is waited for up to the run's timeout (quillet.TimeoutError), and the iteration "
                          "ends once the run was stopped and every access taken.")
      .def("__enter__", [](python::Run& r) -> python::Run& {
        r.start();
        return r;
      })
      .def("__exit__", &stopOnExit<python::Run>)
      .def("__iter__", [](python::Run& r) -> python::Run& { return r; })
      .def("__next__",
           [](python::Run& r) {
             // Each step waits up to the timeout of the run. A None result, meaning the run
             // stopped and its accesses were all taken, ends the iteration.
             auto a = r.next(r.timeout());
             if (!a) throw py::stop_iteration();
             return *a;
           })
      .def(
          "get", [](python::Run& r, std::optional<double> timeout) { return r.next(timeout); }, py::arg("timeout") = 5.0,
          "The next access, waiting up to timeout seconds (None: for ever); quillet.TimeoutError when none came, None "
          "once the run stopped and every access was taken.")
      .def("until_quiet", &python::Run::untilQuiet, py::arg("quiet") = 0.2, py::arg("count") = py::none(),
           "The accesses that come until none has come for `quiet` seconds (or `count` came, or the run stopped).")
      .def("stop", &python::Run::stop, "Stops the run through the stop handshake; the accesses already here stay to be taken.")
      .def_property_readonly("running", &python::Run::running)
      .def_property_readonly("model", [](const python::Run& r) { return r.geometry().model; })
      .def_property_readonly("words", &python::Run::wordCount, "Trace words received so far.")
      .def_property_readonly("dropped", &python::Run::dropped,
                             "Accesses dropped because more than a million waited to be taken.")
      .def(
          "stats", [](const python::Run& r) { return jsonLoads(r.statsJson()); },
          "The run's summary as quillet-cli emu run --stats --json gives it.")
      .def(
          "counts",
          [](const python::Run& r, std::uint32_t address) {
            // Returns the counts so far as a plain dict with three keys.
            const auto c = r.counts(address);
            py::dict d;
            d["reads"] = c.reads;
            d["writes"] = c.writes;
            d["erases"] = c.erases;
            return d;
          },
          py::arg("address"), "Reads, writes and erases of one address so far (ERAL and WRAL count for every address).");
}

// An I2C capture, for a with block.
void bindCapture(py::module_& m) {
  // Capture follows the same with-block protocol as Run, through stopOnExit.
  py::class_<python::Capture>(m, "Capture",
                              "An I2C capture: use it in a with block, which starts it and stops it through the stop "
                              "handshake however the block ends.")
      .def("__enter__", [](python::Capture& c) -> python::Capture& {
        c.start();
        return c;
      })
      .def("__exit__", &stopOnExit<python::Capture>)
      .def("stop", &python::Capture::stop, "Stops the capture; its whole text.")
      .def_property_readonly("running", &python::Capture::running)
      .def_property_readonly("text", &python::Capture::text, "The capture as text so far, as the window's log shows it.")
      .def_property_readonly("bytes", &python::Capture::bytes, "Bytes captured so far.");
}

// The device and its operations.
void bindDevice(py::module_& m) {
  // The with block returns the device itself on entry and closes it on exit, without suppressing
  // the exception of the block.
  py::class_<Device>(m, "Device", "A Tessaly opened with quillet.open(); a context manager that closes it.")
      .def_property_readonly("port", &Device::port, "The port it was opened on.")
      .def_property_readonly("role", [](const Device& d) { return d.role() == Role::Programmer ? "programmer" : "emulator"; })
      .def_property_readonly("info", &Device::info)
      .def_property_readonly("log", &Device::log, "The log lines of the last operation, as the window shows them.")
      .def_property_readonly("closed", &Device::closed)
      .def("close", &Device::close, "Closes the port. From another thread, ends the operation that runs first.")
      .def("__enter__", [](Device& d) -> Device& { return d; })
      .def("__exit__", [](Device& d, const py::object&, const py::object&, const py::object&) {
        d.close();
        return false;
      })
      .def("read", &chipRead, py::arg("model"), py::kw_only(), py::arg("file") = py::none(), py::arg("format") = py::none(),
           py::arg("swap16") = false, py::arg("progress") = py::none(),
           "Reads the whole chip; returns its bytes, and writes them to file when one is given.")
      .def("write", &chipWrite, py::arg("model"), py::arg("image"), py::kw_only(), py::arg("verify") = true,
           py::arg("only_changed") = false, py::arg("truncate") = false, py::arg("format") = py::none(),
           py::arg("swap16") = false, py::arg("progress") = py::none(),
           "Writes the image (bytes, or an image file's path) into the chip, 0xFF past its end, then reads it back "
           "(verify); quillet.MismatchError when the chip does not hold it. Returns the 128-byte blocks written.")
      .def("verify", &chipVerify, py::arg("model"), py::arg("image"), py::kw_only(),
           py::arg("skip") = std::vector<std::pair<std::uint64_t, std::uint64_t>>{}, py::arg("truncate") = false,
           py::arg("format") = py::none(), py::arg("swap16") = false, py::arg("progress") = py::none(),
           "Reads the chip and compares it with the image; skip: (address, length) ranges left out.")
      .def(
          "erase", [](Device& d, const std::string& model, const py::object& progress) { chipCheck(d, model, true, progress); },
          py::arg("model"), py::kw_only(), py::arg("progress") = py::none(),
          "Writes 0xFF throughout the chip and reads it back; quillet.MismatchError when a byte is not 0xFF.")
      .def(
          "blank_check",
          [](Device& d, const std::string& model, const py::object& progress) { return chipCheck(d, model, false, progress); },
          py::arg("model"), py::kw_only(), py::arg("progress") = py::none(), "Reads the chip and tells whether it is blank.")
      .def("upload", &emuUpload, py::arg("image"), py::kw_only(), py::arg("only_changed") = false,
           py::arg("truncate") = false, py::arg("format") = py::none(), py::arg("swap16") = false,
           py::arg("progress") = py::none(),
           "Uploads the image (bytes, or an image file's path) into the emulator memory; returns the blocks written.")
      .def("download", &emuDownload, py::kw_only(), py::arg("file") = py::none(), py::arg("format") = py::none(),
           py::arg("swap16") = false, py::arg("progress") = py::none(),
           "The emulator memory's bytes, also written to file when one is given.")
      .def("compare", &emuCompare, py::arg("image"), py::kw_only(), py::arg("truncate") = false,
           py::arg("format") = py::none(), py::arg("swap16") = false, py::arg("progress") = py::none(),
           "Downloads the emulator memory and compares it with the image.")
      .def(
          "run",
          [](py::object self, const std::string& model, std::optional<double> timeout) {
            // The model is parsed before the device is checked, so an unknown or non-Microwire
            // model is reported first. Run is given the Python object of the device, not the C++
            // reference.
            const auto m = modelArg(model, device::kFamilyMicrowire);
            self.cast<Device&>().needRole(Role::Emulator, "run()");
            return std::make_unique<python::Run>(self, m.model, timeout);
          },
          py::arg("model"), py::kw_only(), py::arg("timeout") = 5.0,
          "An emulation run of a Microwire model with its trace, for a with block.")
      .def(
          "sniff",
          [](py::object self, const std::string& model) {
            const auto m = modelArg(model, device::kFamilyI2C);
            self.cast<Device&>().needRole(Role::Emulator, "sniff()");
            return std::make_unique<python::Capture>(self, m.model);
          },
          py::arg("model"), "An I2C capture, for a with block.")
      .def(
          "capture",
          [](py::object self, const std::string& model, double seconds) {
            // Written as !(seconds > 0) so that NaN is rejected along with zero and negatives.
            if (!(seconds > 0)) throw py::value_error("seconds must be above 0");
            const auto m = modelArg(model, device::kFamilyI2C);
            self.cast<Device&>().needRole(Role::Emulator, "capture()");
            // A Capture local to this call, run for the given time; only its text is returned.
            python::Capture c(self, m.model);
            return c.captureFor(seconds);
          },
          py::arg("model"), py::arg("seconds"), "Captures the I2C bus for `seconds`; its text.");
}

// quillet.open(): a device on a port, as a Connect button opens it.
void bindOpen(py::module_& m) {
  // None leaves the name empty, which makes choosePort pick the only port or simulator there is.
  m.def(
      "open",
      [](const py::object& port, const std::string& role, const py::object& baud) {
        std::string name;
        if (!port.is_none()) {
          const auto p = pathArg(port);
          if (!p) throw py::type_error("port must be a name or path (str), or None for the one there is");
          name = *p;
        }
        const Role r = roleArg(role);
        const std::string b = baudArg(baud);
        // The Device constructor connects at once and raises the connect's error, so open()
        // returns only a connected device.
        return std::make_unique<Device>(name, r, b);
      },
      py::arg("port") = py::none(), py::arg("role") = "programmer", py::kw_only(), py::arg("baud") = 4000000,
      "Opens the device on port (as ports() names it, a path, rfc2217://host:port or tcp://host:port; None: the one "
      "USB serial port or simulator there is) as \"programmer\" or \"emulator\", as the Connect buttons do.");
}

// Image files read and written as quillet-cli reads and writes them.
void bindImageFiles(py::module_& m) {
  m.def(
      "read_image",
      [](const py::object& path, const py::object& target, std::optional<std::string> format, bool swap16) {
        const auto p = pathArg(path);
        if (!p) throw py::type_error("path must be a path (str or os.PathLike)");
        // With target None, files are read against the largest image there is.
        image::Target t{link::kLargestImage, "the largest chip"};
        if (py::isinstance<py::str>(target)) {
          const auto m = modelArg(target.cast<std::string>(), std::nullopt);
          t = programmer::chipTarget({m.family, m.model, 0});
        } else if (py::isinstance<py::int_>(target) && !py::isinstance<py::bool_>(target)) {
          const long long size = target.cast<long long>();
          // Sizes run from 1 to kLargestImage inclusive, for example 256 for a 256-byte target.
          if (size <= 0 || size > static_cast<long long>(link::kLargestImage))
            throw py::value_error("size must be from 1 to " + std::to_string(link::kLargestImage));
          t = {static_cast<std::size_t>(size), std::to_string(size) + " bytes"};
        } else if (!target.is_none()) {
          throw py::type_error("target must be a model name, a size in bytes, or None");
        }
        // The load follows the format and swap16 options; its errors become the package's
        // exceptions.
        const auto r = device::loadImage(*p, t, fileOptions(format, swap16));
        if (!r) python::raise(r.error());
        return toBytes(r->bytes);
      },
      py::arg("path"), py::arg("target") = py::none(), py::kw_only(), py::arg("format") = py::none(),
      py::arg("swap16") = false,
      "An image file (BIN, Intel HEX, S-record) as bytes, read as quillet-cli reads it for a target (a model name or "
      "a size; None: the largest chip): at most its size, the gaps of a record file as 0xFF.");
  m.def(
      "write_image",
      [](const py::object& path, const py::object& data, std::optional<std::string> format, bool swap16) {
        const auto p = pathArg(path);
        if (!p) throw py::type_error("path must be a path (str or os.PathLike)");
        const ImageArg a = imageArg(data);
        // A str is always read as a path by imageArg, so passing one as data is refused rather
        // than written as text.
        if (a.path) throw py::type_error("data must be bytes, not a path");
        const auto r = device::saveImage(*p, a.bytes, fileOptions(format, swap16));
        if (!r) python::raise(r.error());
      },
      py::arg("path"), py::arg("data"), py::kw_only(), py::arg("format") = py::none(), py::arg("swap16") = false,
      "Writes an image file (the format by the extension, or format=), whole or not at all.");
}

}  // namespace

PYBIND11_MODULE(_quillet, m) {
  m.doc() = "The compiled core of the quillet package; use `import quillet`.";
  // __version__ is taken from the build's QUILLET_VERSION.
  m.attr("__version__") = QUILLET_VERSION;
  bindPortsAndModels(m);
  bindDeviceInfo(m);
  bindFindings(m);
  bindTrace(m);
  bindRun(m);
  bindCapture(m);
  bindDevice(m);
  bindOpen(m);
  bindImageFiles(m);
}
