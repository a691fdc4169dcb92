/*
 * Turns a benchmark's work description into one flat byte string on disk and back. Writer gathers
 * everything in memory and writes it out in one go; Reader loads the whole file and moves an
 * offset through it. The bytes carry no field names and no mark of which kind of work they hold,
 * so each load must read the fields in exactly the order its save wrote them, and a field added to
 * one has to be added at the same place in the other. A file that ends too soon throws instead of
 * yielding partial work.
 */
#include "bench/protocol_work_file.h"

#include <cstdint>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace km2::bench::protocol {

namespace {

class Writer {
 public:
  void number(std::int64_t n) {
    // The unsigned cast keeps the bit pattern, so -1 goes out as eight FF bytes; 258 goes out as
    // 02 01 and six zero bytes.
    for (int i = 0; i < 8; ++i) bytes_ += static_cast<char>(static_cast<std::uint64_t>(n) >> (8 * i) & 0xFF);
  }
  void text(const std::string& s) {
    number(static_cast<std::int64_t>(s.size()));
    bytes_ += s;
  }
  void numbers(const std::vector<int>& ns) {
    number(static_cast<std::int64_t>(ns.size()));
    for (const int n : ns) number(n);
  }
  void texts(const std::vector<std::string>& ss) {
    number(static_cast<std::int64_t>(ss.size()));
    for (const std::string& s : ss) text(s);
  }
  void league(const League& l) {
    text(l.gameDir);
    text(l.tag);
    number(l.ownSystem);
    number(l.systems);
    number(l.localPlayers);
  }
  void saveTo(const std::string& path) const {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes_.data(), static_cast<std::streamsize>(bytes_.size()));
    // Flushing here brings a failed write to light while it can still be thrown; the destructor
    // would swallow it.
    if (!out.flush()) throw std::runtime_error("cannot write " + path);
  }

 private:
  std::string bytes_;
};

class Reader {
 public:
  explicit Reader(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    bytes_.assign(std::istreambuf_iterator<char>(in), {});
    if (!in.good() && !in.eof()) throw std::runtime_error("cannot read " + path);
  }
  std::int64_t number() {
    need(8);
    std::uint64_t n = 0;
    // Without the unsigned char step a byte of 0x80 or more could widen as a negative number and
    // set all the higher bits of n.
    for (int i = 0; i < 8; ++i) n |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes_[at_++])) << (8 * i);
    return static_cast<std::int64_t>(n);
  }
  int small() { return static_cast<int>(number()); }
  std::string text() {
    const auto size = static_cast<std::size_t>(number());
    // Checked before at_ moves. A negative length turns into a huge size here and is refused as
    // well.
    need(size);
    at_ += size;
    return bytes_.substr(at_ - size, size);
  }
  std::vector<int> numbers() {
    std::vector<int> ns(static_cast<std::size_t>(number()));
    for (int& n : ns) n = small();
    return ns;
  }
  std::vector<std::string> texts() {
    std::vector<std::string> ss(static_cast<std::size_t>(number()));
    for (std::string& s : ss) s = text();
    return ss;
  }
  League league() {
    League l;
    l.gameDir = text();
    l.tag = text();
    l.ownSystem = small();
    l.systems = small();
    l.localPlayers = small();
    return l;
  }
  template <typename T>
  std::vector<T> items() {
    // Only the count is read; the elements are default-made, and the caller must fill each one in
    // file order before reading anything further.
    return std::vector<T>(static_cast<std::size_t>(number()));
  }

 private:
  void need(std::size_t n) const {
    // at_ never passes the end, so the subtraction cannot wrap, whereas at_ + n could for a huge
    // n.
    if (bytes_.size() - at_ < n) throw std::runtime_error("the work file ends early");
  }
  std::string bytes_;
  std::size_t at_ = 0;
};

}  // namespace

void save(const InboundWork& work, const std::string& path) {
  Writer w;
  w.league(work.league);
  w.number(work.playerRankingLines);
  w.number(work.castleRankingLines);
  w.number(static_cast<std::int64_t>(work.packets.size()));
  for (const InboundPacket& p : work.packets) {
    w.text(p.name);
    w.number(p.origin);
    w.number(p.listedPlayers);
    w.number(p.listedStructures);
    w.number(p.readBeforehand ? 1 : 0);
    w.number(static_cast<std::int64_t>(p.notices.size()));
    for (const auto& [player, text] : p.notices) {
      w.number(player);
      w.text(text);
    }
    w.numbers(p.goldTo);
    w.numbers(p.armiesTo);
    w.numbers(p.bountiesOn);
  }
  w.saveTo(path);
}

void save(const OutboundWork& work, const std::string& path) {
  Writer w;
  w.league(work.league);
  w.text(work.castleList);
  w.texts(work.outgoingFiles);
  w.number(static_cast<std::int64_t>(work.packets.size()));
  for (const OutboundPacket& p : work.packets) {
    w.number(p.destination);
    // The length goes first, so the block may hold zero bytes or line ends.
    w.text(p.bytes);
    w.texts(p.sections);
  }
  w.saveTo(path);
}

InboundWork loadInbound(const std::string& path) {
  Reader r(path);
  InboundWork work;
  work.league = r.league();
  work.playerRankingLines = r.small();
  work.castleRankingLines = r.small();
  work.packets = r.items<InboundPacket>();
  for (InboundPacket& p : work.packets) {
    p.name = r.text();
    p.origin = r.small();
    p.listedPlayers = r.small();
    p.listedStructures = r.small();
    p.readBeforehand = r.small() != 0;
    p.notices = r.items<std::pair<int, std::string>>();
    for (auto& [player, text] : p.notices) {
      player = r.small();
      text = r.text();
    }
    p.goldTo = r.numbers();
    p.armiesTo = r.numbers();
    p.bountiesOn = r.numbers();
  }
  return work;
}

OutboundWork loadOutbound(const std::string& path) {
  Reader r(path);
  OutboundWork work;
  work.league = r.league();
  work.castleList = r.text();
  work.outgoingFiles = r.texts();
  work.packets = r.items<OutboundPacket>();
  for (OutboundPacket& p : work.packets) {
    p.destination = r.small();
    p.bytes = r.text();
    p.sections = r.texts();
  }
  return work;
}

}  // namespace km2::bench::protocol
