#include "ErrorReportLine.h"

#include <regex>

bool ParseErrorReport(std::string_view Line, TErrorPlace& place) {
  // Page and file may hold blanks, so they end only where " row=N col=N errno=N) " begins.
  static const std::regex report(R"(^\[[^\]]*\]: \(page=(.*?)(?: file=(.*?))? row=(\d{1,9}) col=(\d{1,9}) errno=\d+\)( |$))");
  std::match_results<std::string_view::const_iterator> match;
  if (!std::regex_search(Line.begin(), Line.end(), match, report)) return false;
  place.Page = match[1].str();
  place.File = match[2].matched ? match[2].str() : std::string();
  place.Row = std::stoi(match[3].str());
  place.Col = std::stoi(match[4].str());
  return place.Row > 0 && place.Col > 0;
}
