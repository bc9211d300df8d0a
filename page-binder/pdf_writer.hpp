#pragma once
// The low level of the PDF file: numbered objects written to a sink as soon as they are made,
// their byte offsets kept for the cross-reference table, which closes the file.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pagebinder {

// Where the document's bytes go. A sink that fails once stays failed.
class Sink {
 public:
  virtual ~Sink() = default;
  virtual bool write(std::span<const std::uint8_t> bytes) = 0;
  virtual bool flush() = 0;
};

// A sink on an open file descriptor: small pieces are gathered in a buffer, large ones
// (image data) go straight to the file without a copy.
class FdSink : public Sink {
 public:
  explicit FdSink(int fd, std::size_t bufferSize = 1 << 20);
  bool write(std::span<const std::uint8_t> bytes) override;
  bool flush() override;

 private:
  bool writeAll(const std::uint8_t* data, std::size_t size);
  int fd_;
  std::vector<std::uint8_t> buffer_;
  std::size_t used_ = 0;
  bool failed_ = false;
};

// A number as PDF writes it: integers plainly, other values in the shortest plain decimal
// text that reads back as the same double. Never an exponent: PDF has no such form, and readers
// refuse "1e-05".
std::string pdfNumber(double value);

class PdfWriter {
 public:
  // Writes the file header at once.
  explicit PdfWriter(Sink& sink);

  // Takes the next object number without writing the object yet.
  int reserve();
  // Writes object `number` (from reserve) with the given body, e.g. "<< /Type /Page ... >>".
  void writeObject(int number, std::string_view body);
  int writeObject(std::string_view body);
  // Writes a stream object: `entries` are the dictionary entries besides /Length.
  void writeStream(int number, std::string_view entries, std::span<const std::uint8_t> data);
  int writeStream(std::string_view entries, std::span<const std::uint8_t> data);

  // Writes the cross-reference table and the trailer naming `root` as the catalog, and
  // flushes the sink. True when every byte of the file reached the sink.
  bool finish(int root);

  bool ok() const { return ok_; }

 private:
  void put(std::string_view text);
  void put(std::span<const std::uint8_t> bytes);
  void begin(int number);

  Sink& sink_;
  bool ok_ = true;
  std::uint64_t offset_ = 0;
  std::vector<std::uint64_t> offsets_{0};  // by object number; 0 = not written (object 0 is free)
};

}  // namespace pagebinder
