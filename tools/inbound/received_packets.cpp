#include "tools/inbound/received_packets.h"

#include "platform/text_input.h"

namespace km2 {

namespace {
constexpr std::string_view kReceivedList = "ibbs\\infile.lst";
constexpr std::size_t kNameWidth = 12;
}  // namespace

std::optional<ReceivedLine> decodeReceivedLine(std::string_view line) {
  if (line.size() < kNameWidth) return std::nullopt;
  const std::size_t nameAt = line.size() - kNameWidth;
  // The date and its blank stand before the name.
  const std::string_view date = line.substr(0, nameAt > 0 ? nameAt - 1 : 0);
  return ReceivedLine{std::string(date), std::string(line.substr(nameAt))};
}

namespace {

std::set<std::string, std::less<>> namesListedIn(const std::string& content) {
  std::set<std::string, std::less<>> names;
  TextInput lines(content);
  while (!lines.atEnd()) {
    const std::string line = lines.readLine();
    if (line.size() >= kNameWidth) names.insert(line.substr(line.size() - kNameWidth));
  }
  return names;
}

}  // namespace

std::set<std::string, std::less<>> receivedNames(RunContext& ctx) {
  std::optional<File> list = ctx.fs.openIfExists(ctx.gameFile(kReceivedList), OpenMode::Input, Share::DenyNone);
  return list ? namesListedIn(list->readAll()) : std::set<std::string, std::less<>>{};
}

ReceivedPackets::ReceivedPackets(RunContext& ctx)
    : ctx_(ctx),
      names_(namesListedIn(ctx.fs.open(ctx.gameFile(kReceivedList), OpenMode::Binary, Share::DenyNone).readAll())) {}

bool ReceivedPackets::contains(std::string_view name) const { return names_.contains(name); }

std::string ReceivedPackets::lineFor(std::string_view name) const {
  return ctx_.clock.date() + " " + std::string(name);
}

std::string ReceivedPackets::listPath() const { return ctx_.gameFile(kReceivedList); }

void ReceivedPackets::add(std::string_view name) {
  ctx_.fs.open(listPath(), OpenMode::Append, Share::Exclusive).append(lineFor(name) + "\r\n");
  remember(name);
}

File ReceivedPackets::addAll(const std::vector<std::string>& names) {
  std::string lines;
  for (const std::string& name : names) {
    lines += lineFor(name) + "\r\n";
    remember(name);
  }
  File list = ctx_.fs.open(listPath(), OpenMode::Binary, Share::Exclusive);
  // A line a power cut tore (zeros, or cut short) is not carried in front
  // of the next one; its packet's journal lists it again.
  // The last byte tells: the whole list is read again only when it is torn.
  std::uint8_t last = '\n';
  if (const std::uint64_t size = list.size(); size > 0) list.readAt(size - 1, Bytes(&last, 1));
  if (last != '\n') {
    const std::string content = list.readAll();
    const std::size_t end = content.find_last_of('\n');
    list.truncate(end == std::string::npos ? 0 : end + 1);
  }
  if (!lines.empty()) list.append(lines);
  return list;
}

void ReceivedPackets::remember(std::string_view name) {
  const std::string line = lineFor(name);
  if (line.size() >= kNameWidth) names_.insert(line.substr(line.size() - kNameWidth));
}

}  // namespace km2
