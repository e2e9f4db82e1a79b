// Output files written as a database writes them. A whole file goes to a
// temporary name in its folder, is flushed to the disk and checked, and only
// then renamed over the old one: whoever looks finds the old file or the
// complete new one, never a part. A table that grows through a long run is
// appended row by row to a partial file beside the real one, so that an
// interrupted run keeps what it computed. Any failure throws
// std::runtime_error "cannot write PATH: REASON". Generic: text and paths only.
#pragma once

#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>

namespace reformer::output {

// `text` as the whole of `path`. On failure `path` is as it was and no
// temporary file is left behind.
void writeFile(const std::string& path, std::string_view text);
// The same, with what `write` puts on a stream as the text.
void writeFile(const std::string& path, const std::function<void(std::ostream&)>& write);

// `folder` and the folders above it, made where missing.
void makeFolder(const std::string& folder);

// Where a growing table for `path` stands until the run ends: "DIR/NAME.csv"
// grows as "DIR/NAME.partial.csv".
std::string partialPath(const std::string& path);

// A file appended to as a run goes, each piece handed to the system as it
// comes (it outlives the process being killed). The run ends by writing the
// real file whole (writeFile) and then discard(); a partial file that got
// more than its head is left where it is when the run ends otherwise.
class GrowingFile {
 public:
  // Starts `partialPath(path)` afresh with `head`.
  GrowingFile(const std::string& path, std::string_view head);
  GrowingFile(const GrowingFile&) = delete;
  GrowingFile& operator=(const GrowingFile&) = delete;
  ~GrowingFile();

  void append(std::string_view text);
  // The real file is written: the partial one is removed.
  void discard();
  const std::string& path() const { return partial_; }

 private:
  std::string partial_;
  int fd_ = -1;
  bool grown_ = false;
};

}  // namespace reformer::output
