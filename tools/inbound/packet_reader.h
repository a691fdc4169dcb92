// A received packet file held in memory and read forward, byte by byte or a
// field at a time. The last two bytes of the file are its signature and are
// never read as data: a damaged block that runs into them simply ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace km2 {

class PacketReader {
 public:
  explicit PacketReader(std::string fileBytes);

  bool atEnd() const { return pos_ >= end_; }
  std::size_t position() const { return pos_; }
  // The data bytes from one position up to another (both within the data).
  std::string_view bytesBetween(std::size_t from, std::size_t to) const;

  std::optional<std::uint8_t> readByte();
  // Up to n bytes; fewer at the end of the data.
  std::string readBytes(std::size_t n);

  // A run of bytes ended by enderA or enderB; the ender is consumed and not
  // part of the text. ender is empty when the data ended first.
  struct Field {
    std::string text;
    std::optional<std::uint8_t> ender;
    bool endedBy(std::uint8_t byte) const { return ender == byte; }
  };
  Field readField(std::uint8_t enderA, std::uint8_t enderB);

 private:
  std::string data_;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
};

}  // namespace km2
