// A ranking file of the game as an HTML table: the heading's colour runs are
// the columns, each ranking line's runs the cells, in their colours.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace km2 {

// fileText empty: the ranking has not been written yet.
std::string rankingTableHtml(std::string_view title, std::string_view fileName,
                             const std::optional<std::string>& fileText);

}  // namespace km2
