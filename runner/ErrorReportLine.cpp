#include "ErrorReportLine.h"

#include <regex>

bool ParseErrorReport(std::string_view Line, TErrorPlace& Place) {
  // Page and file may hold blanks, so they end only where " row=N col=N errno=N) " begins.
  static const std::regex Report(R"(^\[[^\]]*\]: \(page=(.*?)(?: file=(.*?))? row=(\d{1,9}) col=(\d{1,9}) errno=\d+\)( |$))");
  std::match_results<std::string_view::const_iterator> Match;
  if (!std::regex_search(Line.begin(), Line.end(), Match, Report)) return false;
  Place.Page = Match[1].str();
  Place.File = Match[2].matched ? Match[2].str() : std::string();
  Place.Row = std::stoi(Match[3].str());
  Place.Col = std::stoi(Match[4].str());
  return Place.Row > 0 && Place.Col > 0;
}
