#include "platform/terminal_kind.h"

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>

#include "platform/console.h"

namespace km2 {

namespace {

constexpr std::string_view kUtf8 = "UTF-8";
// The longest character of any set iconv knows, in bytes.
constexpr std::size_t kLongestCharacter = 6;

// One conversion of iconv for as long as it lives.
class Conversion {
 public:
  enum class Result { Done, Incomplete, Lacking };
  Conversion(const std::string& to, const std::string& from) : cd_(iconv_open(to.c_str(), from.c_str())) {}
  ~Conversion() {
    if (known()) iconv_close(cd_);
  }
  Conversion(const Conversion&) = delete;
  Conversion& operator=(const Conversion&) = delete;
  bool known() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  // in converted whole into out; Incomplete: in stops inside a character.
  Result convert(std::string_view in, std::string& out) {
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    std::string input(in);
    char* inPtr = input.data();
    std::size_t inLeft = input.size();
    char buffer[4 * kLongestCharacter];
    char* outPtr = buffer;
    std::size_t outLeft = sizeof buffer;
    if (iconv(cd_, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<std::size_t>(-1)) {
      return errno == EINVAL ? Result::Incomplete : Result::Lacking;
    }
    // A set with shift states ends in its initial one.
    if (iconv(cd_, nullptr, nullptr, &outPtr, &outLeft) == static_cast<std::size_t>(-1)) return Result::Lacking;
    out.assign(buffer, static_cast<std::size_t>(outPtr - buffer));
    return Result::Done;
  }

 private:
  iconv_t cd_;
};

// The controls that cp437ToUtf8 keeps as controls have glyphs in a cell.
std::string utf8Cell(std::uint8_t c) {
  switch (c) {
    case 0:
      return " ";
    case 8:
      return "\u25D8";
    case 9:
      return "\u25CB";
    case 10:
      return "\u25D9";
    case 13:
      return "\u266A";
    default:
      return std::string(cp437ToUtf8(c));
  }
}

bool staysControl(std::uint8_t c) { return c == 8 || c == 9 || c == 10 || c == 13; }

// "UTF-8", "utf8" and "Utf_8" alike: lower case, without "-" and "_".
std::string plainName(std::string_view set) {
  std::string plain;
  for (char c : set) {
    if (c != '-' && c != '_') plain.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  }
  return plain;
}

// "en_US.ISO-8859-1@euro" -> "ISO-8859-1"; empty when the name gives none.
std::string codesetInName(std::string_view locale) {
  const auto dot = locale.find('.');
  if (dot == std::string_view::npos) return "";
  const std::string_view set = locale.substr(dot + 1);
  return std::string(set.substr(0, set.find('@')));
}

}  // namespace

TerminalCharset::TerminalCharset() : name_(kUtf8) {
  for (int c = 0; c < 256; ++c) {
    const auto b = static_cast<std::uint8_t>(c);
    cells_[b] = utf8Cell(b);
    texts_[b] = cp437ToUtf8(b);
  }
}

TerminalCharset::TerminalCharset(std::string_view codeset) : TerminalCharset() {
  if (plainName(codeset) == "utf8") return;
  name_ = codeset;
  utf8_ = false;
  Conversion toSet(name_, std::string(kUtf8));
  for (int c = 0; c < 256; ++c) {
    const auto b = static_cast<std::uint8_t>(c);
    std::string glyph;
    if (toSet.known()) {
      if (toSet.convert(utf8Cell(b), glyph) != Conversion::Result::Done) glyph = "?";
    } else {
      glyph = c >= 32 && c < 127 ? std::string(1, static_cast<char>(c)) : "?";
    }
    cells_[b] = glyph;
    texts_[b] = staysControl(b) ? std::string(1, static_cast<char>(c)) : glyph;
  }
}

TerminalCharset TerminalCharset::ofLocale(const char* lcAll, const char* lcCtype, const char* lang) {
  std::string_view chosen;
  for (const char* v : {lcAll, lcCtype, lang}) {
    if (v != nullptr && *v != '\0') {
      chosen = v;
      break;
    }
  }
  if (chosen.empty() || chosen == "C" || chosen == "POSIX") return TerminalCharset();
  const std::string name(chosen);
  if (const std::string codeset = codesetInName(name); !codeset.empty()) return TerminalCharset(codeset);
  // A bare name: the installed locale's definition tells, asked of a locale object of
  // its own, so that the program's locale stays "C" and no library call starts to read
  // bytes in the terminal's set.
  if (const locale_t locale = newlocale(LC_CTYPE_MASK, name.c_str(), static_cast<locale_t>(nullptr))) {
    const std::string codeset = nl_langinfo_l(CODESET, locale);
    freelocale(locale);
    return TerminalCharset(codeset);
  }
  return TerminalCharset("ISO-8859-1");
}

TerminalCharset TerminalCharset::ofEnvironment() {
  return ofLocale(std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG"));
}

std::string TerminalCharset::text(std::string_view cp437) const {
  std::string out;
  out.reserve(cp437.size());
  for (char c : cp437) out += texts_[static_cast<std::uint8_t>(c)];
  return out;
}

std::uint8_t TerminalCharset::typed(std::uint8_t lead, const std::function<std::optional<std::uint8_t>()>& next) const {
  Conversion toUtf8(std::string(kUtf8), name_);
  if (!toUtf8.known()) return '?';
  std::string sequence(1, static_cast<char>(lead));
  std::string utf8;
  for (;;) {
    const Conversion::Result r = toUtf8.convert(sequence, utf8);
    if (r == Conversion::Result::Done) break;
    if (r == Conversion::Result::Lacking || sequence.size() >= kLongestCharacter) return '?';
    const std::optional<std::uint8_t> more = next();
    if (!more) return '?';
    sequence.push_back(static_cast<char>(*more));
  }
  for (int c = 128; c < 256; ++c) {
    if (cp437ToUtf8(static_cast<unsigned char>(c)) == utf8) return static_cast<std::uint8_t>(c);
  }
  return '?';
}

bool terminalAddressesCursor(const char* term) {
  if (term == nullptr) return false;
  const std::string_view t(term);
  return !t.empty() && t != "dumb";
}

}  // namespace km2
