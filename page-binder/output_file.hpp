#pragma once
// The document's file: written under a temporary name beside the output path and renamed
// over it only once complete, so that a failed run leaves the output path as it was. Where the
// folder may not be written but an existing output file may, the document is written to an
// unnamed private file and copied over the output file once complete.

#include <memory>
#include <string>

namespace pagebinder {

class OutputFile {
 public:
  // Creates the temporary file, or nullptr when no document can be made at `path`: an empty
  // path, a path that is a directory, a missing or unwritable folder, an existing file that
  // may not be written. An existing output that is not a regular file (a device, a pipe) is
  // written in place, as there is nothing there to keep.
  static std::unique_ptr<OutputFile> create(const std::string& path);
  ~OutputFile();  // removes the temporary file unless committed

  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  int fd() const { return fd_; }
  // Closes the file and puts it at the output path. False (and nothing changed at the output
  // path) when closing or renaming fails.
  bool commit();

 private:
  OutputFile(int fd, std::string temporary, std::string target);
  int fd_;
  std::string temporary_;  // empty when writing in place or privately
  bool copyOver_ = false;   // written privately, to be copied over target_
  std::string target_;
  bool committed_ = false;
};

}  // namespace pagebinder
