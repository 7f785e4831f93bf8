#include "OvrLib.h"

#include <string>

#include "OvrOps.h"
#include "OvrVm.h"

namespace Ovrel {

namespace {

std::string JoinArgs(TValue* Args, int Argc) {
  std::string text;
  for (int i = 0; i < Argc; ++i) AppendText(text, Args[i]);
  return text;
}

TValue SysPrint(TVm& Vm, TValue* Args, int Argc) {
  Vm.Io().Write(JoinArgs(Args, Argc));
  return TValue();
}

TValue SysPrintln(TVm& Vm, TValue* Args, int Argc) {
  std::string text = JoinArgs(Args, Argc);
  text += '\n';
  Vm.Io().Write(text);
  return TValue();
}

// The host answers a line with its line end, so an empty answer is the end of the input.
TValue SysReadln(TVm& Vm, TValue*, int) {
  std::string line;
  if (!Vm.Io().ReadLine(line)) return TValue();
  return Vm.Heap().NewString(line);
}

TValue SysArgs(TVm& Vm, TValue*, int) {
  TList* list = Vm.Heap().NewList();
  TValue value;
  value.FType = vtList;
  value.FList = list;
  for (const std::string& argument : Vm.Io().ReadArguments()) list->FItems.push_back(Vm.Heap().NewString(argument));
  Vm.Heap().AddDebt(list->FItems.size() * sizeof(TValue));
  return value;
}

TValue SysExit(TVm& Vm, TValue* Args, int Argc) {
  TValue code = Argc > 0 ? Args[0] : MakeInt(0);
  if (!TryConvert(Vm.Heap(), Vm.Program(), tcInt, code))
    throw EOvrError(ecConvert, "exit: " + ConvertMessage(Vm.Program(), tcInt, code));
  Vm.Io().NotifyExit(static_cast<int32_t>(code.FInt));
  throw TScriptExit{static_cast<int32_t>(code.FInt)};
}

const TBuiltinMember SysMembers[] = {
    {"print", "void print(variant... values)", "依次输出各个值的文本，不换行", SysPrint, 0, -1},
    {"println", "void println(variant... values)", "依次输出各个值的文本，然后换行", SysPrintln, 0, -1},
    {"readln", "string readln()", "从宿主读入一行文本（不含行结束符）；输入结束时返回 nil", SysReadln, 0, 0},
    {"args", "variant args()", "脚本的命令行参数：字符串列表", SysArgs, 0, 0},
    {"exit", "void exit(int code)", "立即结束脚本运行，并给出退出码", SysExit, 0, 1},
};

const TBuiltinClass Classes[] = {
    {"sys", "系统函数：输出、输入和脚本环境", vtNil, true, SysMembers, sizeof(SysMembers) / sizeof(SysMembers[0])},
};

const TBuiltinMember* FindIn(const TBuiltinClass& Class, std::string_view Name) {
  for (size_t i = 0; i < Class.Count; ++i)
    if (Name == Class.Members[i].Name) return &Class.Members[i];
  return nullptr;
}

}  // namespace

const TBuiltinClass* BuiltinClasses(size_t& Count) {
  Count = sizeof(Classes) / sizeof(Classes[0]);
  return Classes;
}

const TBuiltinMember* FindBuiltin(std::string_view Scope, std::string_view Name) {
  for (const TBuiltinClass& cls : Classes) {
    if (cls.SelfType != vtNil) continue;
    if (Scope.empty() ? !cls.Global : Scope != cls.Name) continue;
    if (const TBuiltinMember* member = FindIn(cls, Name)) return member;
  }
  return nullptr;
}

const TBuiltinMember* FindBuiltinMethod(TValueType Type, std::string_view Name) {
  for (const TBuiltinClass& cls : Classes)
    if (cls.SelfType == Type && Type != vtNil)
      if (const TBuiltinMember* member = FindIn(cls, Name)) return member;
  return nullptr;
}

bool IsBuiltinScope(std::string_view Scope) {
  for (const TBuiltinClass& cls : Classes)
    if (Scope == cls.Name) return true;
  return false;
}

}  // namespace Ovrel
