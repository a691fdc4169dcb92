#include "tools/driver/program_end.h"

#include "platform/text_util.h"

namespace km2 {

void ActivityLog::open(FileSystem& fs, std::string_view dosPath) {
  file_.emplace(fs.open(dosPath, OpenMode::Append, Share::DenyNone));
}

void ActivityLog::writeLine(std::string_view text) {
  if (!file_) return;
  std::string line(text);
  line += "\r\n";
  file_->append(line);
}

void logLine(RunContext& ctx, std::string_view text) {
  // Log texts carry received names; a CR or LF in one would split the line or
  // forge another, so no control byte is shown or logged as such.
  const std::string shown = replaceControlBytes(text, '?');
  ctx.console.printLine(shown);
  if (ctx.log.isOpen()) ctx.log.writeLine(ctx.clock.time() + " " + shown);
}

void normalEnd(RunContext& ctx) {
  ctx.console.setColour(10);
  ctx.console.printLine();
  ctx.console.printLine("\xfe Complete!");
  ctx.log.writeLine(ctx.clock.date() + " " + ctx.clock.time() + " Program terminated normally");
  ctx.log.close();
  throw ProgramEnd{0};
}

void showHelp(Console& console) {
  console.setColours(7, 0);
  console.printLine();
  console.printLine(std::string("KESTRELMOOR II TOOLS ") + std::string(kVersionText) + " COMMAND SUMMARY");
  console.printLine();
  console.printLine("Format: KM2TOOLS [Command]");
  console.printLine();
  console.printLine("Commands:");
  console.printLine();
  console.printLine("CREATE         - Create/Re-start Kestrelmoor II");
  console.printLine("SETUP          - Change Kestrelmoor II Setup");
  console.printLine("INBOUND        - Inbound Inter-BBS routine for Kestrelmoor II");
  console.printLine("MSG [filename] - Sends Inter-BBS message [filename] to all BBS's");
  console.printLine("OUTBOUND       - Outbound Inter-BBS routine for Kestrelmoor II");
  throw ProgramEnd{0};
}

std::string errorLine(int code, std::string_view currentMessageFile) {
  std::string reason;
  if (code == 53) {
    reason = "File Not Found";
    const std::string file = trimRight(currentMessageFile);
    if (!file.empty()) reason += " " + file;
  } else if (code == 76) {
    reason = "Path Not Found";
  }
  std::string line = "Error #" + signedText(code) + " in KM2Tools";
  if (!reason.empty()) line += " (" + reason + ")";
  return line;
}

void errorHandler(RunContext& ctx, int code, std::string_view cause) {
  // The file named may be a received packet's: shown like a log text.
  if (!cause.empty()) ctx.console.printLine(replaceControlBytes(cause, '?'));
  ctx.console.printLine(replaceControlBytes(errorLine(code, ctx.currentMessageFile), '?'));
  if (ctx.log.isOpen()) {
    // The trap must end the run even when the log itself is what failed.
    try {
      ctx.log.writeLine(ctx.clock.date() + " " + ctx.clock.time() + " Error #" + signedText(code) + " - Aborting!");
    } catch (const std::exception&) {
    }
    ctx.log.close();
  }
  throw ProgramEnd{code > 0 && code < 256 ? code : 1};
}

}  // namespace km2
