/*
 * Checks IsServerPageFile over file names: only a name ending in .ov, in any case and with
 * trailing blanks allowed, is a script, and every other name, the empty one included, is a server
 * page.
 */
#include <gtest/gtest.h>

#include "ScriptKind.h"

namespace {

TEST(ScriptKind, ServerPagesAreEveryNameButOv) {
  const struct {
    const char* Name;
    bool Page;
  } rows[] = {
      {"a.ov", false},     {"a.OV", false},   {"a.Ov", false},   {"a.b.ov", false},   {"/x/a.ov", false},
      {"a.ov \t", false},  {"a.ovp", true},   {"a.HTML", true},  {"a.txt", true},     {"noext", true},
      {"dir.ov/x", true},  {"a. ov", true},   {"a.o", true},     {"a.ovx", true},     {".ov", false},
      {"", true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    EXPECT_EQ(IsServerPageFile(row.Name), row.Page);
  }
}

}  // namespace
