/*
 * Reports progress either as a bar redrawn over itself with a carriage return or as separate
 * lines, with open_ recording whether the cursor still sits on a bar that needs a newline before
 * other output.
 */
#include "progress.hpp"

#include <unistd.h>

#include <algorithm>

namespace reformer::studies {

// The total is raised to at least 1 because update() divides by it.
Progress::Progress(std::FILE* out, int total, std::string label, Style style)
    : out_(out), total_(std::max(total, 1)), label_(std::move(label)) {
  bar_ = style == Style::Bar || (style == Style::Auto && isatty(fileno(out)));
}

Progress::~Progress() { finish(); }

void Progress::update(int done, double value, long iterations) {
  if (!bar_) {
    std::fprintf(out_, "%s: point %d/%d, value %.6g, %ld Newton iterations\n", label_.c_str(), done,
                 total_, value, iterations);
    std::fflush(out_);
    return;
  }
  constexpr int width = 30;
  // Integer division rounds down: 7 of 20 fills 10 of 30 cells. The clamp covers a count beyond
  // the total.
  const int filled = std::clamp(done * width / total_, 0, width);
  std::fprintf(out_, "\r%s [%.*s%*s] %d/%d  value %.6g  Newton %ld  ", label_.c_str(), filled,
               "##############################", width - filled, "", done, total_, value, iterations);
  std::fflush(out_);
  open_ = true;
}

void Progress::note(const std::string& text) {
  if (open_) std::fputc('\n', out_);
  open_ = false;
  std::fprintf(out_, "%s: %s\n", label_.c_str(), text.c_str());
  std::fflush(out_);
}

void Progress::finish() {
  if (open_) std::fputc('\n', out_);
  open_ = false;
  std::fflush(out_);
}

}  // namespace reformer::studies
