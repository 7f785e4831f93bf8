/*
 * Holds the table that pairs each error number with its name and its line for the manual, and the
 * lookups over it. ErrorTable hands the whole array to the manual, ErrorInfo finds one entry by a
 * linear scan, and EOvrError::Name falls back to ErrorInfo when an error carries no name of its
 * own. Printable turns any bytes into text fit for a message.
 */
#include "OvrError.h"

namespace Ovrel {

namespace {

// Entries stay in number order, as ErrorTable promises; ecNone must stay first because ErrorInfo
// returns Table[0] for any code it does not find.
const TErrorInfo Table[] = {
    {ecNone, "", "无错误"},
    {ecUnexpectedToken, "SyntaxError", "语法错误：此处需要的记号与实际找到的不同"},
    {ecUnterminated, "SyntaxError", "注释、字符串或字符常量没有结束"},
    {ecBadCharacter, "SyntaxError", "脚本中出现了语言不认识的字符"},
    {ecBadNumber, "SyntaxError", "数字格式错误或数值过大"},
    {ecBadLiteral, "SyntaxError", "转义序列或字符常量错误"},
    {ecMisplaced, "SyntaxError", "语句出现在不允许的位置"},
    {ecBadTarget, "SyntaxError", "赋值号左边不能被赋值"},
    {ecUnknownName, "NameError", "名字没有声明"},
    {ecDuplicateName, "NameError", "同一作用域中名字重复声明"},
    {ecReservedWord, "NameError", "保留字不能用作名字"},
    {ecUnknownType, "TypeError", "未知的类型或类名"},
    {ecArgumentCount, "CallError", "调用的参数个数不对（编译时能确定被调用的函数时）"},
    {ecNeverNil, "TypeError", "有类型的值（int、float、string、char、bool、time）从不为 nil，与 nil 的比较没有意义"},
    {ecNestingLimit, "LimitError", "嵌套层次超过编译器的限制"},
    {ecSizeLimit, "LimitError", "程序、函数或包含层次过大"},
    {ecIncludeFailed, "IncludeError", "无法读取被包含的文件"},
    {ecTypeMismatch, "TypeError", "运算不适用于这些类型的值"},
    {ecConvert, "ConvertError", "有类型的变量拒绝接受该值"},
    {ecDivisionByZero, "ArithmeticError", "整数除以零或对零取余"},
    {ecIndexRange, "IndexError", "下标超出列表或字符串的范围"},
    {ecNoMember, "MemberError", "没有这个字段或方法"},
    {ecCall, "CallError", "该值不能调用，或参数个数不对"},
    {ecCallDepth, "LimitError", "调用层次超过限制（无穷递归）"},
    {ecMemory, "LimitError", "内存或字符串长度超过限制"},
    {ecUncaught, "UncaughtException", "抛出的值没有被捕获"},
    {ecHostIo, "IOError", "通过宿主的输入输出失败"},
    {ecValue, "ValueError", "内置函数不能使用该参数的值"},
    {ecFile, "FileError", "文件或文件夹无法读取、写入、建立或删除"},
    {ecStopped, "StopError", "宿主停止了脚本的运行（如页面超过了服务器的时间限制）；不能被 catch 捕获"},
};

}  // namespace

const TErrorInfo* ErrorTable(size_t& Count) {
  // Counted from the array itself, so adding an entry needs no other change.
  Count = sizeof(Table) / sizeof(Table[0]);
  return Table;
}

const TErrorInfo& ErrorInfo(TErrorCode Code) {
  for (const TErrorInfo& info : Table)
    if (info.Code == Code) return info;
  // An unlisted code gets the ecNone entry, whose name is empty, instead of a failure.
  return Table[0];
}

std::string Printable(std::string_view Text, size_t maxLen) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  // With the default maxLen of 40, a 50-byte text keeps its first 40 bytes and then gets "...";
  // each escape takes four characters, so the result can be longer than maxLen.
  for (size_t i = 0; i < Text.size() && i < maxLen; ++i) {
    unsigned char c = static_cast<unsigned char>(Text[i]);
    if (c >= 32 && c < 127) {
      out += static_cast<char>(c);
    } else {
      out += "\\x";
      // Byte 0x0A becomes \x0A: the high nibble 0 gives '0' and the low nibble 10 gives 'A'.
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  if (Text.size() > maxLen) out += "...";
  return out;
}

}  // namespace Ovrel
