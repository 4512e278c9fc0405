// The jobs every face runs (job/transfer.h): the names a job gives its outputs, and the chip
// write with its verify that quillet-cli's `chip write` and the window's hex view share, with
// each face's own log lines around the steps.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "device/catalogue.h"
#include "job/transfer.h"
#include "tests/sim_fixture.h"
#include "tests/test_files.h"

namespace quillet::testing {
namespace {

using ::testing::ElementsAreArray;

TEST(OutputName, PlaceholdersNameOneFilePerPort) {
  // The ':' of the port becomes '-' in the file name, and {serial} may appear more than once,
  // including as a folder name.
  EXPECT_EQ(job::outputNameFor("chip-{port}.bin", "127.0.0.1:7000", "42"), "chip-127.0.0.1-7000.bin");
  EXPECT_EQ(job::outputNameFor("{serial}/{port}-{serial}.hex", "tsim-a", "42"), "42/tsim-a-42.hex");
  EXPECT_EQ(job::shortPortName("/dev/ttyUSB0"), "ttyUSB0");
  EXPECT_EQ(job::shortPortName("rfc2217://host:7000"), "host:7000");
}

// The steps as the face was told of them.
class StepsSeen final : public job::JobFace {
 public:
  void stepStarts(job::Step s) override { seen.push_back("start " + name(s)); }
  void stepEnds(job::Step s, const image::Comparison* c) override {
    // A null comparison adds no suffix. The expected "end write" lines show that the write step
    // passes none, and only a verify passes one.
    seen.push_back("end " + name(s) + (c ? (c->same() ? " same" : " differs") : ""));
  }
  std::vector<std::string> seen;

 private:
  // Any other step is named "?", so an unexpected step shows up in the comparison of steps.
  static std::string name(job::Step s) { return s == job::Step::Write ? "write" : s == job::Step::Verify ? "verify" : "?"; }
};

struct WriteCase {
  const char* what;
  bool verify;
  // The offset handed to the simulator's chipWeakCell. nullopt means every cell keeps what is
  // written.
  std::optional<std::size_t> weakCell;
  job::Ending ending;
  std::vector<std::string> steps;
  std::vector<std::string> log;
};

TEST(WriteChip, TheFacesWordsAroundTheWriteAndItsVerify) {
  // In the weak-cell row, pattern(256)[0x10] = (16*131 + 17) & 0xFF = 0x41. The chip reads back
  // 0x40, so the verify reports one differing byte, and the ending is Differs rather than an
  // error.
  const std::vector<WriteCase> cases = {
      {"verified", true, std::nullopt, job::Ending::Done,
       {"start write", "end write", "start verify", "end verify same"},
       {"Writing edited image...", "Writed.", "", "Verifying edited image...", "Verified (0x0000-0x00FF).", ""}},
      {"without verify", false, std::nullopt, job::Ending::Done, {"start write", "end write"},
       {"Writing edited image...", "Writed.", ""}},
      {"weak cell", true, 0x10, job::Ending::Differs,
       {"start write", "end write", "start verify", "end verify differs"},
       {"Writing edited image...", "Writed.", "", "Verifying edited image...",
        "Differs: 1 byte in 0x0000-0x00FF, first at 0x0010 (file 41, chip 40)", ""}},
  };
  for (const auto& c : cases) {
    sim::Config cfg;
    cfg.chipWeakCell = c.weakCell;
    // Each case gets its own bench, so a weak cell from one case cannot reach the next.
    SimBench b(std::move(cfg));
    const device::Selection sel{device::kFamilyI2C, 1, 0};  // 24c02: 256 bytes
    ASSERT_TRUE(b.connect(device::ConnectAs::Programmer).ok()) << c.what;
    // The log is cleared after connect, so only the write's own lines are compared.
    b.report.log.clear();
    const Bytes image = pattern(256);
    StepsSeen face;
    const job::ChipWrite w{sel, false, c.verify, image.size(), "Writing edited image...", "Verifying edited image..."};
    const job::JobOutcome o = job::writeChip(b.session, w, image, face);
    EXPECT_EQ(o.ending, c.ending) << c.what;
    EXPECT_FALSE(o.error) << c.what;
    // A comparison exists exactly when a verify was asked for. A mismatch is reported in the
    // ending, while `error` stays unset.
    EXPECT_EQ(o.comparison.has_value(), c.verify) << c.what;
    EXPECT_THAT(face.seen, ElementsAreArray(c.steps)) << c.what;
    EXPECT_THAT(b.report.log, ElementsAreArray(c.log)) << c.what;
  }
}

}  // namespace
}  // namespace quillet::testing
