#include "tools/inbound/packet_reader.h"

#include <algorithm>

namespace km2 {

namespace {
constexpr std::size_t kSignatureBytes = 2;
}

PacketReader::PacketReader(std::string fileBytes)
    : data_(std::move(fileBytes)), end_(data_.size() > kSignatureBytes ? data_.size() - kSignatureBytes : 0) {}

std::string_view PacketReader::bytesBetween(std::size_t from, std::size_t to) const {
  to = std::min(to, end_);
  from = std::min(from, to);
  return std::string_view(data_).substr(from, to - from);
}

std::optional<std::uint8_t> PacketReader::readByte() {
  if (atEnd()) return std::nullopt;
  return static_cast<std::uint8_t>(data_[pos_++]);
}

std::string PacketReader::readBytes(std::size_t n) {
  const std::size_t take = std::min(n, end_ - std::min(pos_, end_));
  std::string out = data_.substr(pos_, take);
  pos_ += take;
  return out;
}

PacketReader::Field PacketReader::readField(std::uint8_t enderA, std::uint8_t enderB) {
  Field field;
  const std::size_t start = pos_;
  while (pos_ < end_) {
    const auto byte = static_cast<std::uint8_t>(data_[pos_]);
    if (byte == enderA || byte == enderB) {
      field.text = data_.substr(start, pos_ - start);
      field.ender = byte;
      ++pos_;
      return field;
    }
    ++pos_;
  }
  field.text = data_.substr(start, pos_ - start);
  return field;
}

}  // namespace km2
