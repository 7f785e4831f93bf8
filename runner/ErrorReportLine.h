#pragma once
// The place an error report names. The kernel's one-line report reads
//   [Name]: (page=PAGE[ file=FILE] row=ROW col=COL errno=NUMBER) message
// with PAGE "..main.." for the text that was run and the included file's name otherwise; the run
// window turns such a line into a link to that place.

#include <string>
#include <string_view>

struct TErrorPlace {
  std::string Page;  // "..main.." or the included file as the script named it
  std::string File;  // the file's path, empty when the report names none
  int Row = 0;       // counted from 1, as the editor shows them
  int Col = 0;
  bool InMainText() const { return Page == "..main.."; }
};

// False when Line is no error report. Line is taken as the bytes the interpreter wrote, without
// its line end.
bool ParseErrorReport(std::string_view Line, TErrorPlace& place);
