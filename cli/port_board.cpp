/*
 * Draws each running port's progress line on stderr and prints status lines above those lines.
 * Board's mutex keeps status, redraw and finish from different threads from mixing their escape
 * codes. Erase moves the cursor back over the lines last drawn and clears them. Draw then writes
 * fresh lines for the rows not yet done and counts them in drawn_, so the next erase knows how far
 * to go back.
 */
#include "cli/port_board.h"

#include <algorithm>
#include <cstdio>

#include "cli/messages.h"

namespace quillet::cli {

using Clock = std::chrono::steady_clock;

void PortFace::setMaxValue(int value) {
  max_ = value;
  // The start is kept as a raw tick count, so the elapsed time restarts with every step that sets
  // a new maximum.
  started_ = Clock::now().time_since_epoch().count();
}

std::string PortFace::progressText() const {
  const int max = max_;
  if (max <= 0) return "connecting";
  const double seconds =
      std::chrono::duration<double>(Clock::now().time_since_epoch() - Clock::duration(started_.load())).count();
  return progressLine(progress_, max, seconds, 20);
}

void Board::status(const std::string& line, bool isError) {
  // Quiet drops plain lines before the lock is taken; errors still go out.
  if (quiet_ && !isError) return;
  std::lock_guard lock(m_);
  erase();
  std::fprintf(stderr, "%s\n", line.c_str());
  draw();
  std::fflush(stderr);
}

void Board::redraw() {
  std::lock_guard lock(m_);
  if (!live_) return;
  erase();
  draw();
  std::fflush(stderr);
}

void Board::finish() {
  std::lock_guard lock(m_);
  erase();
  // From here draw prints nothing, so later status lines stand alone.
  live_ = false;
  std::fflush(stderr);
}

void Board::erase() {
  // Up drawn_ lines, back to column 0, then clear to the end of the screen.
  if (drawn_ > 0) std::fprintf(stderr, "\033[%dA\r\033[J", drawn_);
  drawn_ = 0;
}

void Board::draw() {
  if (!live_ || quiet_) return;
  std::size_t width = 0;
  // The widest name among all rows, done ones included, so the columns do not shift as ports end.
  for (const BoardRow* r : rows_) width = std::max(width, r->name.size());
  for (const BoardRow* r : rows_) {
    if (r->done) continue;
    std::string line = r->name + std::string(width - r->name.size(), ' ') + "  " + r->face.progressText();
    // Kept to 79 columns, so a line never wraps and the redraw stays in place.
    if (line.size() > 79) line.resize(79);
    std::fprintf(stderr, "%s\033[K\n", line.c_str());
    ++drawn_;
  }
}

}  // namespace quillet::cli
