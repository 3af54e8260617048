/*
 * Finds pixel dimensions by looking at header bytes only, without decoding the picture. One
 * template, Header, does the parsing over a byte source that offers size() and at(), where at()
 * gives -1 for a byte that cannot be had. MemoryBytes serves a buffer and FileBytes serves an open
 * file through a window. Because a failed read looks to the parser like a missing byte, the file
 * path must ask the source for its error after measuring.
 */
#include "files/image_size.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <vector>

#include "core/files.h"
#include "core/image_types.h"
#include "files/read_file.h"

namespace files {
namespace {

// Bytes held in memory.
class MemoryBytes {
 public:
  explicit MemoryBytes(std::string_view bytes) : bytes_(bytes) {}
  std::uint64_t size() const { return bytes_.size(); }
  // The cast keeps bytes from 0x80 up positive, so that 0xFF cannot be mistaken for the -1 that
  // means no byte.
  int at(std::uint64_t i) { return i < bytes_.size() ? static_cast<unsigned char>(bytes_[i]) : -1; }

 private:
  std::string_view bytes_;
};

// A regular file read through a sliding window, so that a large file costs only the
// windows that the headers point at.
class FileBytes {
 public:
  // The descriptor is borrowed and is not closed here, so its owner must outlive this object.
  FileBytes(int fd, std::uint64_t size) : fd_(fd), size_(size), window_(kWindow) {}
  std::uint64_t size() const { return size_; }
  int at(std::uint64_t i) {
    if (i >= size_) return -1;
    // With filled_ at 0 nothing is in the window, so the first call loads it.
    if (i < start_ || i >= start_ + filled_) {
      if (!load(i)) return -1;
    }
    return window_[i - start_];
  }
  int error() const { return error_; }

 private:
  static constexpr std::size_t kWindow = 64 * 1024;

  // Refills the window so that it begins exactly at `i`. Short reads are continued until the
  // window is full or the file ends. After an error the bytes already read stay usable, but error_
  // is never cleared, so the caller still learns of it.
  bool load(std::uint64_t i) {
    start_ = i;
    filled_ = 0;
    while (filled_ < kWindow) {
      const ssize_t n = ::pread(fd_, window_.data() + filled_, kWindow - filled_, static_cast<off_t>(i + filled_));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        error_ = errno;
        break;
      }
      if (n == 0) break;
      filled_ += static_cast<std::size_t>(n);
    }
    return filled_ > 0;
  }

  int fd_;
  std::uint64_t size_;
  std::vector<unsigned char> window_;
  std::uint64_t start_ = 0;
  std::size_t filled_ = 0;
  int error_ = 0;
};

// Header arithmetic over either source; a byte that cannot be had ends the test.
template <class Bytes>
class Header {
 public:
  explicit Header(Bytes& bytes) : b_(bytes) {}

  // Tests the formats in turn, each with a minimum length that covers the fields it reads.
  std::optional<ImageSize> measure() {
    const std::uint64_t n = b_.size();
    const std::string head = leading_bytes();
    if (n >= 25 && core::has_signature(core::kPng, head)) return pair(be(16, 4), be(20, 4));
    if (n >= 11 && core::has_signature(core::kGif, head)) return pair(le(6, 2), le(8, 2));
    if (n >= 27 && core::has_signature(core::kBmp, head)) {
      const auto w = le(18, 4), h = le(22, 4);
      if (!w || !h) return std::nullopt;
      // A BMP height is signed, negative for rows stored top-down: 0xFFFFFF9C is -100 and gives
      // 100. Subtracting in unsigned arithmetic also handles the lowest value, whose magnitude
      // does not fit in a signed 32-bit integer.
      const auto signed_height = static_cast<std::int32_t>(static_cast<std::uint32_t>(*h));
      const std::uint32_t magnitude = signed_height < 0 ? 0u - static_cast<std::uint32_t>(signed_height)
                                                        : static_cast<std::uint32_t>(signed_height);
      return ImageSize{static_cast<std::uint32_t>(*w), magnitude};
    }
    if (n >= 31 && core::has_signature(core::kWebp, head) && starts_with(12, "VP8")) {
      // The fourth character of the chunk name selects the layout: a space for lossy, L for
      // lossless, X for extended.
      const int chunk = b_.at(15);
      if (chunk == ' ') {
        const auto w = le(26, 2), h = le(28, 2);
        if (!w || !h) return std::nullopt;
        // The low 14 bits hold the dimension; the two bits above them are a scaling hint and are
        // masked off.
        return ImageSize{static_cast<std::uint32_t>(*w & 0x3FFF), static_cast<std::uint32_t>(*h & 0x3FFF)};
      }
      if (chunk == 'L') {
        const auto v = le(21, 4);
        if (!v) return std::nullopt;
        // Both dimensions are packed as 14-bit values less one: 802915 is 99 + (49 << 14), which
        // gives 100 x 50.
        return ImageSize{static_cast<std::uint32_t>((*v & 0x3FFF) + 1),
                         static_cast<std::uint32_t>(((*v >> 14) & 0x3FFF) + 1)};
      }
      if (chunk == 'X') {
        const auto w = le(24, 3), h = le(27, 3);
        if (!w || !h) return std::nullopt;
        // The canvas is stored as 24-bit values less one, so the sum fits easily in 32 bits.
        return ImageSize{static_cast<std::uint32_t>(*w + 1), static_cast<std::uint32_t>(*h + 1)};
      }
    }
    // The start-of-image marker alone, without the third byte of a JPEG's signature.
    if (n >= 12 && head.starts_with(core::kJpeg.signatures[0].first.bytes.substr(0, 2))) return jpeg(n);
    return std::nullopt;
  }

 private:
  // Walks the marker segments up to the first baseline, extended or progressive frame.
  std::optional<ImageSize> jpeg(std::uint64_t n) {
    std::uint64_t i = 2;
    // A frame header is read up to i + 8, so the bound keeps all of it inside the file.
    while (i + 9 < n) {
      const int byte = b_.at(i);
      if (byte < 0) return std::nullopt;
      if (byte != 0xFF) {
        ++i;
        continue;
      }
      const int m = b_.at(i + 1);
      if (m < 0) return std::nullopt;
      // These markers stand alone with no length field, so only their two bytes are skipped.
      if (m == 0x01 || (m >= 0xD0 && m <= 0xD8)) {
        i += 2;
      } else if (m == 0xC0 || m == 0xC1 || m == 0xC2) {
        // After the marker come two length bytes and one precision byte, which puts the height at
        // i + 5, ahead of the width.
        const auto h = be(i + 5, 2), w = be(i + 7, 2);
        if (!h || !w) return std::nullopt;
        return ImageSize{static_cast<std::uint32_t>(*w), static_cast<std::uint32_t>(*h)};
      } else {
        const auto length = be(i + 2, 2);
        // The length counts its own two bytes, so less than 2 is malformed. A segment at offset 2
        // with length 16 leads to offset 20.
        if (!length || *length < 2) return std::nullopt;
        i += 2 + *length;
      }
    }
    return std::nullopt;
  }

  // Enough of the start for every signature of the image-type table.
  std::string leading_bytes() {
    std::string head;
    for (std::uint64_t k = 0; k < 16; ++k) {
      const int byte = b_.at(k);
      if (byte < 0) break;
      head.push_back(static_cast<char>(byte));
    }
    return head;
  }
  bool starts_with(std::uint64_t at, std::string_view magic) {
    for (std::size_t k = 0; k < magic.size(); ++k) {
      if (b_.at(at + k) != static_cast<unsigned char>(magic[k])) return false;
    }
    return true;
  }
  std::optional<std::uint64_t> be(std::uint64_t at, int count) { return word(at, count, true); }
  std::optional<std::uint64_t> le(std::uint64_t at, int count) { return word(at, count, false); }
  std::optional<std::uint64_t> word(std::uint64_t at, int count, bool big_endian) {
    std::uint64_t v = 0;
    for (int k = 0; k < count; ++k) {
      // The most significant byte is taken first in either order. For little-endian 2C 01 the loop
      // reads 01, then 2C, giving 0x012C, or 300.
      const int byte = b_.at(at + static_cast<std::uint64_t>(big_endian ? k : count - 1 - k));
      if (byte < 0) return std::nullopt;
      v = v << 8 | static_cast<std::uint64_t>(byte);
    }
    return v;
  }
  static std::optional<ImageSize> pair(std::optional<std::uint64_t> w, std::optional<std::uint64_t> h) {
    if (!w || !h) return std::nullopt;
    return ImageSize{static_cast<std::uint32_t>(*w), static_cast<std::uint32_t>(*h)};
  }

  Bytes& b_;
};

std::string errno_text(int e) { return core::system_error_text(e); }

}  // namespace

std::optional<ImageSize> measure_image(std::string_view bytes) {
  MemoryBytes source(bytes);
  return Header<MemoryBytes>(source).measure();
}

std::expected<MeasuredFile, std::string> measure_image_file(const std::filesystem::path& path) {
  auto file = open_regular_file(path);
  if (!file) return std::unexpected(file.error());
  FileBytes source(file->fd(), file->size());
  MeasuredFile measured{Header<FileBytes>(source).measure(), source.size()};
  // Checked only after measuring, and it wins over any size found; otherwise a disk error would
  // pass for an unknown format.
  if (source.error() != 0) return std::unexpected(errno_text(source.error()));
  return measured;
}

}  // namespace files
