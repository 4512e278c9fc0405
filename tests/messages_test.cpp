// The command line's own texts as pure functions: the progress line fitted to a terminal's
// width, the seconds --for takes, and the wording of the operations' log lines on a terminal.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "cli/messages.h"

namespace quillet::testing {
namespace {

// A line as wide as the terminal or wider makes many terminals wrap and start a new line on
// every redraw: at every width the line stays clear of the last column and holds the percent
// as long as it fits.
TEST(CliTexts, ProgressLineFitsEveryWidthWithoutTheLastColumn) {
  const std::string full = cli::progressLine(65536, 131072, 0.5);
  ASSERT_EQ(full, "[============>           ] 65536/131072 B  50%  131 kB/s  0:01 left");
  for (int columns = 1; columns <= 120; ++columns) {
    const std::string line = cli::progressLine(65536, 131072, 0.5, columns);
    EXPECT_LE(static_cast<int>(line.size()), columns - 1) << columns << ": " << line;
    if (columns > static_cast<int>(full.size())) {
      EXPECT_EQ(line, full) << columns;
    }
    if (columns > 4) {
      EXPECT_NE(line.find("50%"), std::string::npos) << columns << ": " << line;
    }
  }
  // What goes first as the terminal narrows: the bar's width, the time left, the rate, the
  // bar, the byte counts.
  struct Case {
    int columns;
    const char* line;
  } cases[] = {
      {60, "[========>       ] 65536/131072 B  50%  131 kB/s  0:01 left"},
      {50, "[========>        ] 65536/131072 B  50%  131 kB/s"},
      {36, "[======>      ] 65536/131072 B  50%"},
      {30, "65536/131072 B  50%"},
      {12, "50%"},
  };
  for (const auto& c : cases) EXPECT_EQ(cli::progressLine(65536, 131072, 0.5, c.columns), c.line) << c.columns;
}

TEST(CliTexts, TransferSummaryGivesBytesSecondsAndRate) {
  EXPECT_EQ(cli::transferSummary(131072, 1.8), "131072 bytes in 1.80 s (73 kB/s)");
  EXPECT_EQ(cli::transferSummary(2048, 0.5), "2048 bytes in 0.50 s (4.1 kB/s)");
  EXPECT_EQ(cli::transferSummary(131072, 12.5), "131072 bytes in 12.5 s (10 kB/s)");
  EXPECT_EQ(cli::transferSummary(2048, 0), "2048 bytes.");
}

TEST(CliTexts, RunTimesAreSecondsOrHaveTheirUnitAndLastAtMostAYear) {
  const std::pair<const char*, double> good[] = {
      {"1", 1},      {"0.5", 0.5}, {"10", 10},  {"1e3", 1000},  {"31536000", 31536000}, {"+2", 2}, {"0.25", 0.25},
      {"1s", 1},     {"500ms", 0.5}, {"2m", 120}, {"1.5h", 5400}, {"8760h", 31536000},   {"0.5s", 0.5}};
  for (const auto& [text, seconds] : good) EXPECT_EQ(cli::parseRunSeconds(text), seconds) << text;
  for (const char* bad : {"", "0", "-1", "nan", "NAN", "inf", "-inf", "1e10", "31536000.5", "abc", " 5", "0x10",
                          "1e999", "1e-999", "s", "ms", "5 s", "5sec", "5S", "1d", "8761h", "0ms", "-5s", "5ss", "5m s"})
    EXPECT_FALSE(cli::parseRunSeconds(bad)) << bad;
}

// The command line's own words for the window's phrases, a failure with its meaning; every
// other line passes unchanged, whatever it looks like.
TEST(CliTexts, WindowLinesInTheCommandLinesWords) {
  using device::LogLine;
  using device::Phrase;
  const std::pair<LogLine, const char*> cases[] = {
      {{Phrase::Version, "eee 2.0"}, "Version: eee 2.0"},
      {{Phrase::SerialNumber, "305419896"}, "Serial number: 305419896"},
      {{Phrase::SavedTo, "a.bin"}, "Saved to a.bin"},
      {{Phrase::SavedTo, "-"}, "Saved to the standard output."},
      {{Phrase::Writing, "a.bin"}, "Writing a.bin"},
      {{Phrase::Verifying, "a.bin"}, "Verifying against a.bin"},
      {{Phrase::Written}, "Written."},
      {{Phrase::Uploading}, "Uploading to the emulator..."},
      {{Phrase::Downloading}, "Downloading from the emulator..."},
      {{Phrase::Mismatch, "Differs: 1 byte, first at 0x0003 (file 01, chip 02)"},
       "Differs: 1 byte, first at 0x0003 (file 01, chip 02)"},
      {LogLine::failure(device::ErrorCode::SetupRefused), "Error: 3 (the device refused the setup)"},
      {LogLine::failure(device::ErrorCode::ChipBlockNoReply), "Error: 3 (no valid reply to a block write)"},
      {LogLine::failure({device::ErrorCode::PortNotOpened, "Permission denied", link::OpenFailureKind::NoPermission}),
       "Error: 100 (the port could not be opened)"},
      {{"Verified."}, "Verified."},
      {{"Emulator Started."}, "Emulator Started."},
      // Plain lines that read like a phrase are not taken for one.
      {{"Writed."}, "Writed."},
      {{"SW Version: eee 2.0"}, "SW Version: eee 2.0"},
      {{"Error: 3"}, "Error: 3"},
  };
  for (const auto& [line, shown] : cases) EXPECT_EQ(cli::terminalWording(line), shown) << device::logText(line);
}

TEST(CliTexts, ProgressStaysInBounds) {
  EXPECT_EQ(cli::progressLine(0, 0, 0), "[                        ] 0/0 B   0%");
  EXPECT_EQ(cli::progressLine(200, 100, 0), "[========================] 100/100 B 100%");
  EXPECT_EQ(cli::progressLine(65536, 131072, 0.5), "[============>           ] 65536/131072 B  50%  131 kB/s  0:01 left");
}

}  // namespace
}  // namespace quillet::testing
