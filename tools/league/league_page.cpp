/*
 * Builds the league page as one string and, as a separate step, puts such a string on disk. The
 * page is made in reading order: heading, king, rankings, map, tree, each taking its data from the
 * tables in the run context or from a game file read at that moment. Files that do not exist
 * become notes or empty input rather than errors, so a young league still gets a page. The two
 * halves share only the mark at the head of the page: the builder writes it first, and the writer
 * looks for it before it replaces an existing file.
 */
#include "tools/league/league_page.h"

#include "platform/dos_path.h"
#include "platform/errors.h"
#include "platform/text_util.h"
#include "tools/league/game_directory.h"
#include "tools/league/league_status.h"
#include "tools/league/league_tree.h"
#include "tools/league/page_text.h"
#include "tools/league/ranking_tables.h"
#include "tools/league/realm_map.h"
#include "tools/rankings/ranking_files.h"

namespace km2 {

namespace {

// Both the start of the HTML and the sign by which writeLeaguePage knows its own pages, compared
// byte for byte. Change it and pages written earlier are refused with error 75 until they are
// removed.
constexpr std::string_view kPageMark = "<!DOCTYPE html>\n<!-- km2league page -->";

// Keeps a missing file (nullopt) apart from an empty one (an empty string); the ranking tables are
// handed that difference. DenyNone lets other programs keep the file open meanwhile.
std::optional<std::string> readIfExists(RunContext& ctx, std::string_view name) {
  std::optional<File> file = ctx.fs.openIfExists(ctx.gameFile(name), OpenMode::Input, Share::DenyNone);
  if (!file) return std::nullopt;
  return file->readAll();
}

// Without a newline, find gives npos and substr takes the whole text. The carriage return goes
// too, so "A\r\nB" gives "A".
std::string firstLine(const std::string& text) {
  std::string line = text.substr(0, text.find('\n'));
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// The class names are a contract with the functions that emit the HTML. Map labels start as
// display:none here; the rules from realmMapStyle turn them on for the picked system.
constexpr std::string_view kStyle =
    "body{margin:0;padding:1em 2em;background:#000;color:#aaa;font:15px/1.4 monospace}"
    "h1,h2,h3{color:#fff;font-weight:normal}h1{font-size:1.6em}h2{font-size:1.3em;border-bottom:1px solid #555}"
    "h3{font-size:1.05em;margin:1em 0 .3em}.file{color:#555;font-size:.85em}"
    ".king{font-size:1.2em;padding:.5em;border:1px solid #555;display:inline-block}"
    ".rankings{display:flex;flex-wrap:wrap;gap:0 2.5em}"
    "table{border-collapse:collapse}th{text-align:left;padding:0 .6em 0 0}td{padding:0 .6em 0 0;white-space:pre}"
    "td.n{text-align:right}.note{color:#555}"
    ".map{display:flex;flex-wrap:wrap;gap:1em;align-items:flex-start}"
    "svg.realm{width:min(92vw,760px);height:auto;background:#000}"
    ".land{fill:#06140a;stroke:#555}.grid{stroke:#1c3322;stroke-width:1}.axis{fill:#555;font-size:20px;"
    "text-anchor:middle;dominant-baseline:middle}.structure{stroke-width:2}.structure:hover{stroke:#fff}"
    ".pending{fill:none!important;stroke-width:2}.other{fill:none;stroke-width:2}"
    ".label{display:none;fill:#fff;stroke:#000;stroke-width:3px;paint-order:stroke;font-size:16px;"
    "dominant-baseline:middle}"
    ".structure{fill-opacity:.8}.axis{paint-order:stroke;stroke:#000;stroke-width:4px}"
    ".systems{border:1px solid #555;max-height:760px;overflow:auto;padding:.3em .6em;margin:0}"
    ".systems legend{color:#fff}.systems input{position:absolute;opacity:0}"
    ".systems label{display:block;white-space:nowrap;cursor:pointer;padding:0 .3em}"
    ".systems input:checked+label{color:#fff;outline:1px solid #fff}"
    ".systems input:focus-visible+label{outline:2px solid #55ffff}.count{color:#555}"
    ".legend{list-style:none;padding:0;margin:0}.legend li{white-space:nowrap}"
    "svg.key{width:1.1em;height:1.1em;vertical-align:middle;margin-right:.4em;fill:#aaa;stroke:#aaa}"
    ".swatch{display:inline-block;width:.8em;height:.8em;margin-right:.4em;vertical-align:middle}"
    ".tree,.tree ul{list-style:none;margin:0;padding-left:1.4em}.tree{padding-left:0}"
    ".tree li{border-left:1px solid #555;padding-left:.8em;margin:.15em 0}"
    ".node b{color:#fff}.self b{color:#ffff55}.silent .last{color:#ff5555}.address,.hop{color:#55ffff}";

}  // namespace

// The caller must have loaded the league tables in ctx. The order of the pieces matters only at
// the front, where kPageMark has to be the very first bytes.
std::string leaguePageHtml(RunContext& ctx) {
  const LeagueTables& league = ctx.league;
  const int own = league.ownSystem;
  const std::string tag = ctx.config.leagueTag.substr(0, 2);
  const std::string title = "Kestrelmoor II league " + htmlText(tag) + " \xe2\x80\x94 " + htmlText(league.name(own));
  // Read before the head is built, because the style needs the structures as well. The count and
  // the map below use this same list, so the three agree.
  const std::vector<MapStructure> structures = readRealm(ctx);
  std::string html = std::string(kPageMark) + "\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>" + title +
                     "</title><style>" + std::string(kStyle) + colourStyles() + realmMapStyle(structures) +
                     "</style></head><body>";
  html += "<h1>" + title + "</h1><p>System " + std::to_string(own) + " (" + htmlText(league.address(own)) +
          "), as of " + ctx.clock.date() + " " + ctx.clock.time() + ".</p>";

  html += "<h2>The king</h2>";
  const std::optional<std::string> king = readIfExists(ctx, ranking_file::king);
  // Judged without colour codes, so a first line of "~07" and blanks counts as no king, though the
  // file is not empty.
  if (king && !trim(withoutColourCodes(firstLine(*king))).empty()) {
    html += "<p class=\"king\" id=\"king\">" + colouredHtml(firstLine(*king)) + "</p>";
  } else {
    // Both branches give the paragraph the id king. Only the coordinator's note speaks of a
    // crowning still to come, since a member system does not crown.
    html += std::string("<p class=\"note\" id=\"king\">") +
            (own == kCoordinator ? "No king crowned yet: INBOUND crowns the king of the realm here, by the castle "
                                   "ranking, when it ranks the league."
                                 : "No king crowned here: the coordinator crowns the king of the realm.") +
            "</p>";
  }

  html += "<h2>Rankings</h2><div class=\"rankings\">";
  for (const RankingFile& ranking : kRankingFiles) {
    // A missing file is passed on as nullopt, so its ranking keeps its place on the page under its
    // title.
    html += rankingTableHtml(ranking.title, ranking.fileName, readIfExists(ctx, ranking.fileName));
  }
  html += "</div>";

  html += "<h2>The realm</h2><p>" + std::to_string(structures.size()) +
          " structures; pick a system to see its own named, point at one for its name and owner.</p>" +
          realmMapHtml(structures, league);

  const LeagueStatus status = readLeagueStatus(ctx);
  // A missing nodelist is parsed as empty text, so the tree is still drawn from the status alone.
  const std::optional<std::string> nodelist = readIfExists(ctx, kNodelistFile);
  html += "<h2>The league</h2>" +
          leagueTreeHtml(status, hostOfSystems(readNodelistGroups(nodelist ? *nodelist : std::string())));
  return html + "</body></html>\n";
}

void writeLeaguePage(FileSystem& fs, std::string_view path, std::string_view html) {
  // A link whose file is missing would have the page made wherever it
  // points; one that goes round fails the open itself, naming it.
  std::optional<File> old = fs.openIfExists(path, OpenMode::Input, Share::DenyNone);
  if (!old && fs.isSymbolicLink(path)) {
    throw DosError(kPathFileAccess, fs.resolve(path, NewNameCase::Keep),
                   "a symbolic link to no file, so the page is not written through it");
  }
  if (old) {
    std::string start(kPageMark.size(), '\0');
    // readAt returns how many bytes it got; cutting the string to that length makes a file shorter
    // than the mark compare unequal instead of matching on padding.
    start.resize(old->readAt(0, {reinterpret_cast<std::uint8_t*>(start.data()), start.size()}));
    // An empty file holds nothing to lose and is replaced; other content must begin with the mark.
    if (old->size() > 0 && start != kPageMark) {
      throw DosError(kPathFileAccess, old->hostPath(), "not a league page, so it is not replaced");
    }
    // Released first, so this handle is not still open when replaceFile asks for exclusive
    // sharing.
    old->close();
  }
  fs.replaceFile(path, html, Share::Exclusive, Durability::Rebuilt, NewNameCase::Keep);
}

}  // namespace km2
