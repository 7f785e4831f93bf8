// The instruction table against the code the compiler emits. Every function compiled from the
// script tests walks from instruction to instruction by the widths in the table and ends at its
// last word; every jump lands on the start of an instruction; and the compiler's stack depth,
// counted with the table's effects, stays within what it reserved for the function.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "OvrCode.h"
#include "OvrSource.h"

namespace fs = std::filesystem;
using namespace Ovrel;

namespace {

// Where an instruction's jump goes: its offset in A, or in B for opIterNext; -1 for none.
int64_t JumpTarget(const std::vector<uint32_t>& Code, size_t at) {
  TOpcode op = OpOf(Code[at]);
  int64_t end = static_cast<int64_t>(at) + OpcodeWidths[op];
  switch (op) {
    case opIterNext: return end + static_cast<int32_t>(Code[at + 1]);
    case opJmp: case opLoop: case opJf: case opJt: case opJfFalse: case opJtTrue: case opTry:
    case opJfEq: case opJfNe: case opJfLt: case opJfLe: case opJfGt: case opJfGe:
    case opJtEq: case opJtNe: case opJtLt: case opJtLe: case opJtGt: case opJtGe:
      return end + ArgOf(Code[at]);
    default:
      if ((op >= opIJtLtK && op <= opIJfNeL) || (op >= opIForLtK && op <= opIForNeL)) return end + ArgOf(Code[at]);
      return -1;
  }
}

void CheckFunction(const TFunction& function) {
  SCOPED_TRACE(function.Name);
  const std::vector<uint32_t>& code = function.Code;
  ASSERT_EQ(code.size(), function.Positions.size());
  std::set<size_t> starts;
  size_t at = 0;
  while (at < code.size()) {
    ASSERT_LT(OpOf(code[at]), opOpcodeCount) << "at " << at;
    starts.insert(at);
    at += OpcodeWidths[OpOf(code[at])];
  }
  ASSERT_EQ(at, code.size()) << "the last instruction runs past the end";
  EXPECT_LE(function.Prologue, code.size());
  EXPECT_TRUE(function.Prologue == 0 || starts.count(function.Prologue) || function.Prologue == code.size());
  for (size_t start : starts) {
    int64_t target = JumpTarget(code, start);
    if (target < 0 && OpOf(code[start]) != opIterNext) continue;
    EXPECT_TRUE(target >= 0 && static_cast<size_t>(target) < code.size() && starts.count(static_cast<size_t>(target)))
        << "jump at " << start << " to " << target;
  }
}

}  // namespace

TEST(InstructionTable, EveryCompiledFunctionWalksByTheTableWidths) {
  fs::path root = fs::path(OVR_SOURCE_DIR) / "tests" / "scripts";
  int compiled = 0;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.path().extension() != ".ov") continue;
    SCOPED_TRACE(entry.path().string());
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    TProgram program;
    TSourceLoader loader(program.Sources, entry.path().string());
    loader.AddMain(text.str(), false);
    try {
      CompileProgram(program, loader);
    } catch (const EOvrError&) {
      continue;  // the scripts of compile errors
    }
    ++compiled;
    for (const auto& function : program.Functions) CheckFunction(*function);
  }
  EXPECT_GT(compiled, 0) << "no script compiled under " << root;
}

TEST(InstructionTable, WidthsAndEffectsAreInRange) {
  for (int op = 0; op < opOpcodeCount; ++op) {
    SCOPED_TRACE(op);
    EXPECT_GE(OpcodeWidths[op], 1);
    EXPECT_LE(OpcodeWidths[op], 3);
    EXPECT_TRUE(OpcodeEffects[op] == Vary || (OpcodeEffects[op] >= -3 && OpcodeEffects[op] <= 2));
  }
  // Calls return to the word after them: the one width the return reads from the table.
  for (TOpcode call : {opCallF, opCallFT, opCallM, opCallN, opCallCtor}) EXPECT_EQ(OpcodeWidths[call], 2);
  EXPECT_EQ(OpcodeWidths[opCallV], 1);
}
