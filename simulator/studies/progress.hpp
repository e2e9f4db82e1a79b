// Progress of a study on a stream: a bar redrawn in place when the stream is
// a terminal, one plain line per update otherwise (logs, pipes, tests).
#pragma once

#include <cstdio>
#include <string>

namespace reformer::studies {

class Progress {
 public:
  enum class Style { Auto, Bar, Lines };
  // Auto picks Bar when `out` is a terminal.
  Progress(std::FILE* out, int total, std::string label, Style style = Style::Auto);
  ~Progress();

  // `done` of `total` points, the parameter value reached, and the Newton
  // iterations of the last point.
  void update(int done, double value, long iterations);
  // A note that must not be lost under the bar (a failed point, say).
  void note(const std::string& text);
  void finish();

 private:
  std::FILE* out_;
  int total_;
  std::string label_;
  bool bar_;
  bool open_ = false;  // a bar is drawn on the current line
};

}  // namespace reformer::studies
