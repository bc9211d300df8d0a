/*
 * Turns numbered PDF objects into a byte stream, gathering small pieces in memory before they
 * reach the descriptor. PdfWriter counts the bytes it hands to its sink, and that count gives each
 * object's offset for the closing table. A failure sticks in both classes, so callers may write on
 * and check only the result of finish, which must come last because it writes the table and
 * flushes.
 */
#include "page-binder/pdf_writer.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/number_text.hpp"

namespace pagebinder {

FdSink::FdSink(int fd, std::size_t bufferSize) : fd_(fd), buffer_(bufferSize) {}

// A write may take only part of the data, so the loop moves on by what was taken; an interrupted
// call is repeated.
bool FdSink::writeAll(const std::uint8_t* data, std::size_t size) {
  while (size > 0 && !failed_) {
    ssize_t n = ::write(fd_, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      failed_ = true;
    } else if (n == 0) {
      failed_ = true;
    } else {
      data += n;
      size -= static_cast<std::size_t>(n);
    }
  }
  return !failed_;
}

bool FdSink::write(std::span<const std::uint8_t> bytes) {
  if (failed_) return false;
  if (used_ + bytes.size() <= buffer_.size()) {
    std::memcpy(buffer_.data() + used_, bytes.data(), bytes.size());
    used_ += bytes.size();
    return true;
  }
  // Buffered bytes go out first, so the file keeps the order of the calls. With a 1 MiB buffer, a
  // piece that did not fit is then written directly from 512 KiB up.
  if (!flush()) return false;
  if (bytes.size() >= buffer_.size() / 2) return writeAll(bytes.data(), bytes.size());
  std::memcpy(buffer_.data(), bytes.data(), bytes.size());
  used_ = bytes.size();
  return true;
}

bool FdSink::flush() {
  bool ok = writeAll(buffer_.data(), used_);
  used_ = 0;
  return ok;
}

std::string pdfNumber(double value) {
  if (value == 0) return "0";  // never "-0"
  // The shortest plain decimal, with no ".0" on whole numbers.
  std::string text = common::shortestDecimal(value);
  if (text.ends_with(".0")) text.resize(text.size() - 2);
  return text;
}

PdfWriter::PdfWriter(Sink& sink) : sink_(sink) {
  // The comment line of high bytes marks the file as binary for transfer programs.
  put("%PDF-1.7\n%\xE2\xE3\xCF\xD3\n");
}

int PdfWriter::reserve() {
  // Slot 0 is filled from the start, so the first number given out is 1.
  offsets_.push_back(0);
  return static_cast<int>(offsets_.size() - 1);
}

void PdfWriter::put(std::string_view text) {
  put(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

void PdfWriter::put(std::span<const std::uint8_t> bytes) {
  if (!ok_) return;
  ok_ = sink_.write(bytes);
  offset_ += bytes.size();
}

void PdfWriter::begin(int number) {
  // Taken before the header line is put, so the offset points at the object's number; at() throws
  // for a number beyond those reserved.
  offsets_.at(static_cast<std::size_t>(number)) = offset_;
  put(std::to_string(number) + " 0 obj\n");
}

void PdfWriter::writeObject(int number, std::string_view body) {
  begin(number);
  put(body);
  put("\nendobj\n");
}

int PdfWriter::writeObject(std::string_view body) {
  int number = reserve();
  writeObject(number, body);
  return number;
}

void PdfWriter::writeStream(int number, std::string_view entries,
                            std::span<const std::uint8_t> data) {
  begin(number);
  std::string head = "<< ";
  head += entries;
  if (!entries.empty()) head += ' ';
  // The length counts the data alone, not the newline put before endstream.
  head += "/Length " + std::to_string(data.size()) + " >>\nstream\n";
  put(head);
  put(data);
  put("\nendstream\nendobj\n");
}

int PdfWriter::writeStream(std::string_view entries, std::span<const std::uint8_t> data) {
  int number = reserve();
  writeStream(number, entries, data);
  return number;
}

bool PdfWriter::finish(int root) {
  const std::uint64_t xref = offset_;
  std::string table = "xref\n0 " + std::to_string(offsets_.size()) + "\n";
  table += "0000000000 65535 f\r\n";
  // The file header takes 15 bytes, so no written object has offset 0.
  for (std::size_t i = 1; i < offsets_.size(); ++i) {
    // Every reserved object must have been written, and the table has room for ten digits.
    if (offsets_[i] == 0 || offsets_[i] > 9999999999ULL) ok_ = false;
    char entry[21];
    std::snprintf(entry, sizeof entry, "%010llu 00000 n\r\n",
                  static_cast<unsigned long long>(offsets_[i]));
    // Each entry is exactly 20 bytes: 10 + 1 + 5 + 1 + 1 and the two-byte line end; the 21st holds
    // snprintf's terminator.
    table.append(entry, 20);
    if (table.size() >= (1 << 16)) {
      put(table);
      table.clear();
    }
  }
  table += "trailer\n<< /Size " + std::to_string(offsets_.size()) + " /Root " +
           std::to_string(root) + " 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  put(table);
  if (ok_) ok_ = sink_.flush();
  return ok_;
}

}  // namespace pagebinder
