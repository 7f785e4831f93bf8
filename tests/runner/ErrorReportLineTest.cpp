// The place named by a line of the interpreter's error output.

#include <gtest/gtest.h>

#include "ErrorReportLine.h"

namespace {

TEST(ErrorReportLine, ReportsNameTheirPlace) {
  const struct {
    const char* Line;
    const char* Page;
    const char* File;
    int Row, Col;
  } Rows[] = {
      {"[SyntaxError]: (page=..main.. row=2 col=13 errno=1001) expected ';' but found 'x'", "..main..", "", 2, 13},
      {"[NameError]: (page=lib.ov file=/tmp/a b/lib.ov row=2 col=5 errno=1101) 'nosuch' is not declared", "lib.ov",
       "/tmp/a b/lib.ov", 2, 5},
      {"[UncaughtException]: (page=..main.. row=9 col=1 errno=2009) \xB4\xED\xCE\xF3 row=1 col=1 errno=1) x", "..main..",
       "", 9, 1},
      {"[StopError]: (page=..main.. row=1 col=30 errno=2013)", "..main..", "", 1, 30},
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Line);
    TErrorPlace Place;
    ASSERT_TRUE(ParseErrorReport(Row.Line, Place));
    EXPECT_EQ(Place.Page, Row.Page);
    EXPECT_EQ(Place.File, Row.File);
    EXPECT_EQ(Place.Row, Row.Row);
    EXPECT_EQ(Place.Col, Row.Col);
    EXPECT_EQ(Place.InMainText(), std::string(Row.Page) == "..main..");
  }
}

TEST(ErrorReportLine, OtherLinesNameNoPlace) {
  for (const char* Line : {"", "hello", "ovrel_con: cannot open \"x.ov\": No such file or directory",
                           "ovrel_con: /bad.ovp: [ArithmeticError]: (page=..main.. row=3 col=11 errno=2003) x",
                           "[X]: (page=..main.. row=0 col=1 errno=1) zero row", "[X]: (page=..main.. row=1 col=x errno=1) m",
                           "[X]: (page=..main.. row=1 col=1) no number", " [X]: (page=..main.. row=1 col=1 errno=1) m"}) {
    SCOPED_TRACE(Line);
    TErrorPlace Place;
    EXPECT_FALSE(ParseErrorReport(Line, Place));
  }
}

}  // namespace
