// The place named by a line of the interpreter's error output.

#include <gtest/gtest.h>

#include "ErrorReportLine.h"

namespace {

// Each row is a report line with the page, file, row and column it must give; File is empty when
// the parenthesis names no file.
TEST(ErrorReportLine, ReportsNameTheirPlace) {
  const struct {
    const char* Line;
    const char* Page;
    const char* File;
    int Row, Col;
  } rows[] = {
      {"[SyntaxError]: (page=..main.. row=2 col=13 errno=1001) expected ';' but found 'x'", "..main..", "", 2, 13},
      {"[NameError]: (page=lib.ov file=/tmp/a b/lib.ov row=2 col=5 errno=1101) 'nosuch' is not declared", "lib.ov",
       "/tmp/a b/lib.ov", 2, 5},
      {"[UncaughtException]: (page=..main.. row=9 col=1 errno=2009) \xB4\xED\xCE\xF3 row=1 col=1 errno=1) x", "..main..",
       "", 9, 1},
      {"[StopError]: (page=..main.. row=1 col=30 errno=2013)", "..main..", "", 1, 30},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Line);
    TErrorPlace place;
    // ASSERT, so the fields of a failed parse are not compared.
    ASSERT_TRUE(ParseErrorReport(row.Line, place));
    EXPECT_EQ(place.Page, row.Page);
    EXPECT_EQ(place.File, row.File);
    EXPECT_EQ(place.Row, row.Row);
    EXPECT_EQ(place.Col, row.Col);
    EXPECT_EQ(place.InMainText(), std::string(row.Page) == "..main..");
  }
}

TEST(ErrorReportLine, OtherLinesNameNoPlace) {
  // Rejected lines include a report behind a prefix, a row of 0, a column that is not a number, a
  // missing errno, and a leading blank.
  for (const char* line : {"", "hello", "ovrel_con: cannot open \"x.ov\": No such file or directory",
                           "ovrel_con: /bad.ovp: [ArithmeticError]: (page=..main.. row=3 col=11 errno=2003) x",
                           "[X]: (page=..main.. row=0 col=1 errno=1) zero row", "[X]: (page=..main.. row=1 col=x errno=1) m",
                           "[X]: (page=..main.. row=1 col=1) no number", " [X]: (page=..main.. row=1 col=1 errno=1) m"}) {
    SCOPED_TRACE(line);
    TErrorPlace place;
    EXPECT_FALSE(ParseErrorReport(line, place));
  }
}

}  // namespace
