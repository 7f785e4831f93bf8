/*
 * Carries out the interpreter's value operations: truth, equality and ordering, arithmetic, the
 * 'in' test, defaults, type-code checks and conversions, the text form of values, and the date
 * arithmetic behind time values. Ints and chars share FInt, floats and times share FFloat, and an
 * int is compared with a float by exact value. Lists, hashes and objects are written to text by
 * TTextWriter, which walks them without recursion under a byte limit taken from the memory left.
 * Times are day counts from 1899-12-30 with the time of day as the fraction, turned to and from
 * calendar parts by integer era arithmetic.
 */
#include "OvrOps.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "OvrError.h"
#include "OvrGbk.h"

namespace Ovrel {

namespace {

// TypeName indexes this table directly by TValueType, so its order follows the value type
// numbering up to vtTypeCount.
const char* const TypeNames[vtTypeCount] = {"nil", "bool", "int", "float", "char", "string",
                                            "time", "list", "hash", "function", "class", "object"};

bool IsIntLike(TValueType t) { return t == vtInt || t == vtChar; }
bool IsNumber(TValueType t) { return t == vtInt || t == vtChar || t == vtFloat; }
double NumberOf(const TValue& v) { return v.FType == vtFloat ? v.FFloat : static_cast<double>(v.FInt); }

// Every byte up to and including the space is stripped at both ends, control characters among
// them. The unsigned cast keeps bytes of 0x80 and above, such as GBK lead bytes, in place.
std::string_view Trimmed(std::string_view Text) {
  while (!Text.empty() && static_cast<unsigned char>(Text.front()) <= ' ') Text.remove_prefix(1);
  while (!Text.empty() && static_cast<unsigned char>(Text.back()) <= ' ') Text.remove_suffix(1);
  return Text;
}

// A sign is taken once, then a 0x prefix when digits follow it, and all the rest must be digits of
// that base. Decimal magnitudes are range-checked, so "-9223372036854775808" is accepted and
// becomes the smallest int through unsigned negation. Hex magnitudes may use all 64 bits and are
// taken as bit patterns, so "0xFFFFFFFFFFFFFFFF" reads as -1. A bare "0x" is read as decimal and
// fails on the x.
bool ParseInt(std::string_view Text, int64_t& Value) {
  Text = Trimmed(Text);
  bool negative = !Text.empty() && Text[0] == '-';
  if (!Text.empty() && (Text[0] == '-' || Text[0] == '+')) Text.remove_prefix(1);
  int base = 10;
  if (Text.size() > 2 && Text[0] == '0' && (Text[1] == 'x' || Text[1] == 'X')) {
    base = 16;
    Text.remove_prefix(2);
  }
  uint64_t magnitude = 0;
  auto result = std::from_chars(Text.data(), Text.data() + Text.size(), magnitude, base);
  if (Text.empty() || result.ec != std::errc() || result.ptr != Text.data() + Text.size()) return false;
  if (base == 10 && magnitude > (negative ? uint64_t(1) << 63 : (uint64_t(1) << 63) - 1)) return false;
  Value = static_cast<int64_t>(negative ? 0 - magnitude : magnitude);
  return true;
}

// from_chars takes no leading '+', so one is removed here; a '-' is left for it to read.
bool ParseFloat(std::string_view Text, double& Value) {
  Text = Trimmed(Text);
  if (!Text.empty() && Text[0] == '+') Text.remove_prefix(1);
  return ReadFloat(Text, Value);
}

// An int against a float by their exact values, without rounding the int to a double.
TOrder OrderOfIntFloat(int64_t i, double d) {
  if (std::isnan(d)) return orUnordered;
  // Doubles at or above 2^63 exceed every int64, and those below -2^63 fall under every one; -2^63
  // itself converts exactly below. Otherwise the whole parts decide and the fraction breaks a tie.
  // 9007199254740993 against 2^53 is greater, though the int as a double would round to 2^53. -3
  // against -3.5 is greater, since -3.5 lies below its truncation -3.
  if (d >= 9223372036854775808.0) return orLess;
  if (d < -9223372036854775808.0) return orGreater;
  double whole = std::trunc(d);
  int64_t w = static_cast<int64_t>(whole);
  if (i != w) return i < w ? orLess : orGreater;
  return d > whole ? orLess : d < whole ? orGreater : orEqual;
}

// Two floats use IEEE comparison, so NaN gives orUnordered. With the float on the left, the
// int-float order is taken and then turned around.
TOrder OrderOfNumbers(const TValue& a, const TValue& b) {
  if (a.FType == vtFloat && b.FType == vtFloat)
    return a.FFloat < b.FFloat ? orLess : a.FFloat > b.FFloat ? orGreater : a.FFloat == b.FFloat ? orEqual : orUnordered;
  if (a.FType == vtFloat) {
    TOrder order = OrderOfIntFloat(b.FInt, a.FFloat);
    return order == orLess ? orGreater : order == orGreater ? orLess : order;
  }
  if (b.FType == vtFloat) return OrderOfIntFloat(a.FInt, b.FFloat);
  return a.FInt < b.FInt ? orLess : a.FInt > b.FInt ? orGreater : orEqual;
}

const char* OpText(TBinaryOp op) {
  switch (op) {
    case boAdd: return "+";
    case boSub: return "-";
    case boMul: return "*";
    case boDiv: return "/";
    case boMod: return "%";
    default: return "?";
  }
}

[[noreturn]] void OperandError(TBinaryOp op, const TValue& a, const TValue& b) {
  throw EOvrError(ecTypeMismatch,
                  std::string("cannot apply '") + OpText(op) + "' to " + TypeNameOf(a) + " and " + TypeNameOf(b));
}

// Add, subtract and multiply wrap modulo 2^64 through unsigned arithmetic, so the largest int plus
// 1 gives the smallest.
TValue IntArith(TBinaryOp op, int64_t a, int64_t b) {
  uint64_t ua = static_cast<uint64_t>(a), ub = static_cast<uint64_t>(b);
  switch (op) {
    case boAdd: return MakeInt(static_cast<int64_t>(ua + ub));
    case boSub: return MakeInt(static_cast<int64_t>(ua - ub));
    case boMul: return MakeInt(static_cast<int64_t>(ua * ub));
    default: break;
  }
  if (b == 0) throw EOvrError(ecDivisionByZero, op == boDiv ? "division by zero" : "remainder by zero");
  // Division by -1 is done as an unsigned negation, since the smallest int divided by -1 overflows
  // signed division; the remainder is always 0 there. Other cases truncate toward zero: -7 / 2 is
  // -3 and -7 % 2 is -1.
  if (b == -1) return MakeInt(op == boDiv ? static_cast<int64_t>(0 - ua) : 0);
  return MakeInt(op == boDiv ? a / b : a % b);
}

// Unlike IntArith, no zero check is made: 1.0 / 0 gives inf and 0.0 / 0 gives nan. Every op but
// the four listed, boMod among them, goes to fmod, whose result takes the sign of a.
TValue FloatArith(TBinaryOp op, double a, double b) {
  switch (op) {
    case boAdd: return MakeFloat(a + b);
    case boSub: return MakeFloat(a - b);
    case boMul: return MakeFloat(a * b);
    case boDiv: return MakeFloat(a / b);
    default: return MakeFloat(std::fmod(a, b));
  }
}

// A time moved by a number of days must stay within the years 1 to 9999.
TValue MovedTime(const TValue& time, TBinaryOp op, const TValue& days) {
  // Chars, ints and floats all count as days, and a fraction moves the time of day: adding 0.5
  // adds twelve hours.
  double value = op == boAdd ? time.FFloat + NumberOf(days) : time.FFloat - NumberOf(days);
  if (!IsTimeInRange(value))
    throw EOvrError(ecValue, "the time " + FormatTime(time.FFloat) + (op == boAdd ? " + " : " - ") + TextOf(days) +
                                 " is outside the years 1 to 9999");
  return MakeTime(value);
}

// Only time + number, number + time, time - time and time - number are accepted. The difference of
// two times is a float of days, not a time. Number - time and every other op reach OperandError.
TValue TimeArith(TBinaryOp op, const TValue& a, const TValue& b) {
  if (op == boAdd && a.FType == vtTime && IsNumber(b.FType)) return MovedTime(a, boAdd, b);
  if (op == boAdd && b.FType == vtTime && IsNumber(a.FType)) return MovedTime(b, boAdd, a);
  if (op == boSub && a.FType == vtTime && b.FType == vtTime) return MakeFloat(a.FFloat - b.FFloat);
  if (op == boSub && a.FType == vtTime && IsNumber(b.FType)) return MovedTime(a, boSub, b);
  OperandError(op, a, b);
}

// The text of the other operand counts against the memory left before it is made.
TValue JoinText(THeap& heap, const TValue& a, const TValue& b) {
  // The limit is the smaller of the heap room and MaxStringLength, less the string operand's
  // length. With 100 bytes of room and a 30-byte string, the other side may take 70. A string
  // longer than the room leaves a limit of 0, so any non-empty text of the other side fails with
  // ecMemory.
  size_t room = std::min<size_t>(heap.Room(), MaxStringLength);
  if (a.FType == vtString) {
    if (b.FType == vtString) return heap.Concat(a, StrView(b));
    std::string right = TextOf(b, room > a.FLen ? room - a.FLen : 0);
    return heap.Concat(a, right);
  }
  std::string text = TextOf(a, room > b.FLen ? room - b.FLen : 0);
  text += StrView(b);
  return heap.NewString(text);
}

// The new list gets copies of both sides' item values in order, so containers held as items are
// shared with the operands. Their size is charged to the heap with AddDebt before the vector
// grows.
TValue JoinLists(THeap& heap, const TValue& a, const TValue& b) {
  TList* list = heap.NewList();
  const auto& left = a.FList->FItems;
  const auto& right = b.FList->FItems;
  heap.AddDebt((left.size() + right.size()) * sizeof(TValue));
  list->FItems.reserve(left.size() + right.size());
  list->FItems.insert(list->FItems.end(), left.begin(), left.end());
  list->FItems.insert(list->FItems.end(), right.begin(), right.end());
  TValue value;
  value.FType = vtList;
  value.FList = list;
  return value;
}

// The text form of nested values: strings and chars inside lists and hashes are quoted, and a
// container met again inside itself shows as [...], {...} or Name{...}. Containers are entered
// on an explicit stack, so nesting of any depth is written in full; a container being written
// carries FWriting, so a cycle is found in one step.
class TTextWriter {
public:
  // limit caps the size of the whole out string; cut chooses between cutting the text there and
  // throwing ecMemory.
  TTextWriter(std::string& out, size_t limit, bool cut) : FOut(out), FLimit(limit), FCut(cut) {}
  // Clears the marks of containers still open when Fits throws or the text is cut, so none stays
  // marked and later writes don't show it as [...].
  ~TTextWriter() {
    for (const TFrame& frame : FOpen) frame.Container->FWriting = false;
  }
  TTextWriter(const TTextWriter&) = delete;
  TTextWriter& operator=(const TTextWriter&) = delete;
  void Write(const TValue& Value);

private:
  struct TFrame {
    TGcObject* Container;
    size_t Next;  // the next item, entry or field
    bool First;   // no child written yet
  };
  // false when the text has reached its limit and is cut there
  bool Fits();
  // Scalars are written in full. A container not already being written gets only its opening text
  // and a frame, and its children come later from Write's loop. nested turns on quoting of strings
  // and chars.
  void WriteValue(const TValue& Value, bool nested);
  void Open(TGcObject* container, const char* Text);
  bool NextChild(TFrame& frame, TValue& child);
  void Separate(TFrame& frame) {
    if (!frame.First) FOut += ", ";
    frame.First = false;
  }
  void Close();

  // The caller's string, appended to and never cleared; Fits measures its whole size, earlier
  // content included.
  std::string& FOut;
  size_t FLimit;
  bool FCut;
  std::vector<TFrame> FOpen;
};

// Called once per step of Write's loop, so the text may pass the limit by one child's text before
// this catches it. In cut mode the text is then shortened to exactly FLimit bytes.
bool TTextWriter::Fits() {
  if (FOut.size() <= FLimit) return true;
  if (!FCut)
    throw EOvrError(ecMemory, "the text of the value would be longer than the " + std::to_string(FLimit) +
                                  " bytes of memory left");
  FOut.resize(FLimit);
  return false;
}

// Each step either writes the next child of the innermost open container or closes that container.
// For [1, [2]]: "[" opens, 1 is written, ", " and "[" open the inner list, 2 is written, then two
// steps write "]" and "]". The loop ends when all containers are closed or when cutting stops it.
void TTextWriter::Write(const TValue& Value) {
  WriteValue(Value, false);
  while (!FOpen.empty() && Fits()) {
    TValue child;
    if (NextChild(FOpen.back(), child))
      WriteValue(child, true);
    else
      Close();
  }
}

// The mark is set before any child is written, so a child that holds this container again writes
// [...] instead of looping.
void TTextWriter::Open(TGcObject* container, const char* Text) {
  container->FWriting = true;
  FOpen.push_back(TFrame{container, 0, true});
  FOut += Text;
}

void TTextWriter::WriteValue(const TValue& Value, bool nested) {
  switch (Value.FType) {
    case vtString:
      if (nested) FOut += '"';
      FOut += StrView(Value);
      if (nested) FOut += '"';
      return;
    case vtChar:
      if (nested) FOut += '\'';
      AppendGbkChar(FOut, static_cast<uint32_t>(Value.FInt));
      if (nested) FOut += '\'';
      return;
    case vtList:
      if (Value.FList->FWriting) FOut += "[...]";
      else Open(Value.FList, "[");
      return;
    case vtHash:
      if (Value.FHash->FWriting) FOut += "{...}";
      else Open(Value.FHash, "{");
      return;
    case vtObject: {
      TObject* object = Value.FObj;
      const TClass* cls = object->FClass;
      // Error objects with all their fields show as name: message and open no frame. The field
      // count check keeps efName and efMessage within the object's fields.
      if (cls->IsErrorClass && object->FCount >= efCount) {
        FOut.append(StrView(object->Fields()[efName])).append(": ").append(StrView(object->Fields()[efMessage]));
        return;
      }
      FOut += cls->Name;
      if (object->FWriting) FOut += "{...}";
      else Open(object, "{");
      return;
    }
    default: AppendText(FOut, Value);
  }
}

// Writes what goes before the next child of the container and answers the child; false after
// the last one.
bool TTextWriter::NextChild(TFrame& frame, TValue& child) {
  switch (frame.Container->FKind) {
    case gkList: {
      const auto& items = static_cast<TList*>(frame.Container)->FItems;
      if (frame.Next >= items.size()) return false;
      Separate(frame);
      child = items[frame.Next++];
      return true;
    }
    case gkHash: {
      const auto& entries = static_cast<THash*>(frame.Container)->Entries();
      while (frame.Next < entries.size() && entries[frame.Next].Key.FType == vtNil) ++frame.Next;
      if (frame.Next >= entries.size()) return false;
      Separate(frame);
      const THashEntry& entry = entries[frame.Next++];
      WriteValue(entry.Key, true);
      FOut += ": ";
      child = entry.Value;
      return true;
    }
    default: {
      TObject* object = static_cast<TObject*>(frame.Container);
      const TClass* cls = object->FClass;
      // Fields stop at the smaller of the object's field count and its class's list of field
      // names.
      if (frame.Next >= object->FCount || frame.Next >= cls->FieldNames.size()) return false;
      Separate(frame);
      FOut.append(cls->FieldNames[frame.Next]).append(": ");
      child = object->Fields()[frame.Next++];
      return true;
    }
  }
}

void TTextWriter::Close() {
  TGcObject* container = FOpen.back().Container;
  container->FWriting = false;
  FOpen.pop_back();
  FOut += container->FKind == gkList ? ']' : '}';
}

// Counts years from March so the leap day ends each year, and splits them into 400-year eras of
// 146097 days, floored for negative years. The count starts at 1970-01-01 before the shift.
// Tracing 1899-12-30 gives era 4, year of era 299, day of year 304 and day of era 109511, and
// 584388 + 109511 - 719468 + 25569 = 0.
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
  y -= m <= 2;
  int64_t era = (y >= 0 ? y : y - 399) / 400;
  int64_t yoe = y - era * 400;
  int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468 + 25569;  // from 1970-01-01 to days from 1899-12-30
}

// Undoes DaysFromCivil. It shifts to the same March-based epoch, finds the era and the year of era
// with leap corrections at 4, 100 and 400 years, then finds the March-based month mp, where 10 and
// 11 are January and February of the following year.
void CivilFromDays(int64_t z, int& y, int& m, int& d) {
  z += 719468 - 25569;
  int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  int64_t doe = z - era * 146097;
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

// month must be 1 to 12, since it indexes the table.
int DaysInMonth(int year, int month) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : days[month - 1];
}

// Reads exactly Count digits at Pos.
bool Digits(std::string_view Text, size_t& Pos, size_t Count, int& Value) {
  // Only ASCII digits, with no sign, are read. Pos moves only on success, though Value may be
  // partly set on failure.
  if (Pos + Count > Text.size()) return false;
  Value = 0;
  for (size_t i = 0; i < Count; ++i) {
    char c = Text[Pos + i];
    if (c < '0' || c > '9') return false;
    Value = Value * 10 + (c - '0');
  }
  Pos += Count;
  return true;
}

bool Literal(std::string_view Text, size_t& Pos, char c) {
  if (Pos >= Text.size() || Text[Pos] != c) return false;
  ++Pos;
  return true;
}

}  // namespace

const char* TypeName(TValueType type) { return type < vtTypeCount ? TypeNames[type] : "?"; }

// from_chars refuses a number too small for a double; C, Lua and Python read it as 0 (or the
// nearest subnormal), as strtod does. Too large stays refused.
bool ReadFloat(std::string_view Text, double& Value) {
  // The whole text must be consumed. strtod needs a NUL-terminated copy of the view.
  auto result = std::from_chars(Text.data(), Text.data() + Text.size(), Value);
  if (Text.empty() || result.ptr != Text.data() + Text.size()) return false;
  if (result.ec == std::errc()) return true;
  if (result.ec != std::errc::result_out_of_range) return false;
  std::string copy(Text);
  double value = std::strtod(copy.c_str(), nullptr);
  if (std::isinf(value)) return false;
  Value = value;
  return true;
}

std::string TypeNameOf(const TValue& Value) {
  if (Value.FType == vtObject) return Value.FObj->FClass->Name;
  return TypeName(Value.FType);
}

// Codes below 12 are named from the table, class codes index program.Classes from tcClassBase, and
// anything else gives "?".
std::string TypeCodeName(const TProgram& program, uint32_t Code) {
  static const char* const names[] = {"variant", "int", "float", "string", "char", "bool",
                                      "time", "object", "list", "hash", "function", "class"};
  if (Code < 12) return names[Code];
  if (Code >= tcClassBase && Code - tcClassBase < program.Classes.size()) return program.Classes[Code - tcClassBase]->Name;
  return "?";
}

// Only nil, false, zero ints and chars, 0.0 and the empty string are false. Times, lists and
// hashes are true even when zero or empty.
bool Truth(const TValue& Value) {
  switch (Value.FType) {
    case vtNil: return false;
    case vtBool: case vtInt: case vtChar: return Value.FInt != 0;
    case vtFloat: return Value.FFloat != 0.0;
    case vtString: return Value.FLen != 0;
    default: return true;
  }
}

// Values of the same type compare by value for scalars and strings and by identity for containers,
// classes and objects. Across types, numbers compare by exact value, so 1 equals 1.0, and a char
// equals a string holding just that one GBK character. A bool against an int, or a time against a
// float, is unequal.
bool ValuesEqual(const TValue& a, const TValue& b) {
  if (a.FType == b.FType) {
    switch (a.FType) {
      case vtNil: return true;
      case vtBool: case vtInt: case vtChar: return a.FInt == b.FInt;
      case vtFloat: case vtTime: return a.FFloat == b.FFloat;
      case vtString: return StrView(a) == StrView(b);
      case vtFunction:
        // A method read twice from one object gives two values that are the same method.
        return a.FGc == b.FGc || (a.FClosure->FBound.FType != vtNil && a.FClosure->FFunc == b.FClosure->FFunc &&
                                  a.FClosure->FBound.FGc == b.FClosure->FBound.FGc);
      default: return a.FGc == b.FGc;
    }
  }
  if (IsNumber(a.FType) && IsNumber(b.FType)) return OrderOfNumbers(a, b) == orEqual;
  if (a.FType == vtChar && b.FType == vtString)
    return b.FLen > 0 && b.FLen == GbkCharLength(StrView(b)) && GbkCharCode(StrView(b)) == a.FInt;
  if (b.FType == vtChar && a.FType == vtString) return ValuesEqual(b, a);
  return false;
}

static TOrder OrderOf(double a, double b) {
  if (a < b) return orLess;
  if (a > b) return orGreater;
  return a == b ? orEqual : orUnordered;
}

// Ints and chars compare with each other, mixed numbers compare exactly, times compare by day
// count, strings compare byte by byte as unsigned values, and bools put false before true. Any
// other pair, such as lists or nil, throws.
TOrder CompareValues(const TValue& a, const TValue& b) {
  if (IsIntLike(a.FType) && IsIntLike(b.FType))
    return a.FInt < b.FInt ? orLess : a.FInt > b.FInt ? orGreater : orEqual;
  if (IsNumber(a.FType) && IsNumber(b.FType)) return OrderOfNumbers(a, b);
  if (a.FType == vtTime && b.FType == vtTime) return OrderOf(a.FFloat, b.FFloat);
  if (a.FType == vtString && b.FType == vtString) {
    int c = StrView(a).compare(StrView(b));
    return c < 0 ? orLess : c > 0 ? orGreater : orEqual;
  }
  if (a.FType == vtBool && b.FType == vtBool) return a.FInt < b.FInt ? orLess : a.FInt > b.FInt ? orGreater : orEqual;
  throw EOvrError(ecTypeMismatch, "cannot compare " + TypeNameOf(a) + " with " + TypeNameOf(b));
}

// The order of checks matters: '+' with a string on either side joins text first, so "a" + 1 is
// "a1" and 1 + "a" is "1a". Two int-likes give an int even when both are chars, mixed numbers give
// a float, and the time and list cases come last.
TValue Arith(THeap& heap, TBinaryOp op, const TValue& a, const TValue& b) {
  if (op == boAdd && (a.FType == vtString || b.FType == vtString)) return JoinText(heap, a, b);
  if (IsIntLike(a.FType) && IsIntLike(b.FType)) return IntArith(op, a.FInt, b.FInt);
  if (IsNumber(a.FType) && IsNumber(b.FType)) return FloatArith(op, NumberOf(a), NumberOf(b));
  if (a.FType == vtTime || b.FType == vtTime) return TimeArith(op, a, b);
  if (op == boAdd && a.FType == vtList && b.FType == vtList) return JoinLists(heap, a, b);
  OperandError(op, a, b);
}

// Negation wraps like IntArith, so the smallest int stays itself, and a negated char becomes an
// int.
TValue Negate(const TValue& Value) {
  if (IsIntLike(Value.FType)) return MakeInt(static_cast<int64_t>(0 - static_cast<uint64_t>(Value.FInt)));
  if (Value.FType == vtFloat) return MakeFloat(-Value.FFloat);
  throw EOvrError(ecTypeMismatch, "cannot negate " + TypeNameOf(Value));
}

// For a method, the receiver counted in ParamCount and MinArgs is left out. With 3, 2 and an
// owner, the text is "takes 1 to 2 arguments".
std::string TakesText(const TFunction& function) {
  uint32_t self = function.Owner ? 1 : 0;
  uint32_t most = function.ParamCount - self;
  uint32_t least = function.MinArgs - self;
  std::string text = "takes " + std::to_string(least);
  if (least != most) text += " to " + std::to_string(most);
  return text + (most == 1 ? " argument" : " arguments");
}

// Lists are searched linearly with ValuesEqual. A hash is searched by key, an int or char by its
// text, so 5 looks up "5". In a string, a string or char is looked for as a substring, and the
// empty string is found in any string.
bool ValueIn(const TValue& Item, const TValue& sequence) {
  switch (sequence.FType) {
    case vtList:
      for (const TValue& element : sequence.FList->FItems)
        if (ValuesEqual(element, Item)) return true;
      return false;
    case vtHash:
      if (Item.FType == vtString) return sequence.FHash->Find(StrView(Item)) != nullptr;
      if (Item.FType == vtChar || Item.FType == vtInt) return sequence.FHash->Find(TextOf(Item)) != nullptr;
      throw EOvrError(ecTypeMismatch, "a hash key is a string, not " + TypeNameOf(Item));
    case vtString:
      if (Item.FType == vtString) return StrView(sequence).find(StrView(Item)) != std::string_view::npos;
      if (Item.FType == vtChar) return StrView(sequence).find(TextOf(Item)) != std::string_view::npos;
      throw EOvrError(ecTypeMismatch, "'in' looks for a string or char in a string, not " + TypeNameOf(Item));
    default:
      throw EOvrError(ecTypeMismatch, "'in' needs a list, hash or string on its right, not " + TypeNameOf(sequence));
  }
}

// The string default is a string value with a null FStr, made without the heap. Class codes and
// any others default to nil.
TValue DefaultValue(uint32_t Code) {
  switch (Code) {
    case tcInt: return MakeInt(0);
    case tcFloat: return MakeFloat(0);
    case tcChar: return MakeChar(0);
    case tcBool: return MakeBool(false);
    case tcTime: return MakeTime(0);
    case tcString: {
      TValue value;
      value.FType = vtString;
      value.FStr = nullptr;
      return value;
    }
    default: return TValue();
  }
}

bool IsOfType(const TProgram& program, uint32_t Code, const TValue& Value) {
  switch (Code) {
    case tcVariant: return true;
    case tcInt: return Value.FType == vtInt;
    case tcFloat: return Value.FType == vtFloat;
    case tcString: return Value.FType == vtString;
    case tcChar: return Value.FType == vtChar;
    case tcBool: return Value.FType == vtBool;
    case tcTime: return Value.FType == vtTime;
    case tcObject: return IsReference(Value.FType);
    case tcList: return Value.FType == vtList;
    case tcHash: return Value.FType == vtHash;
    case tcFunction: return Value.FType == vtFunction;
    case tcClassValue: return Value.FType == vtClass;
    default:
      // Codes below tcClassBase wrap to large values in the unsigned subtraction and fail the size
      // check. A value of a derived class also matches.
      return Value.FType == vtObject && Code - tcClassBase < program.Classes.size() &&
             Value.FObj->FClass->DerivesFrom(program.Classes[Code - tcClassBase].get());
  }
}

// On success Value is replaced by the converted value; on false it is left as it was. tcString and
// tcBool never fail. For object and class codes nil is accepted too, unlike IsOfType.
bool TryConvert(THeap& heap, const TProgram& program, uint32_t Code, TValue& Value) {
  TValueType type = Value.FType;
  switch (Code) {
    case tcVariant: return true;
    case tcInt:
      if (type == vtInt) return true;
      if (type == vtChar || type == vtBool) return Value = MakeInt(Value.FInt), true;
      if (type == vtFloat) {
        double d = Value.FFloat;
        // The range test is written in negated form so that NaN fails as well. Inside the range
        // the cast truncates toward zero, 9.9 to 9 and -9.9 to -9.
        if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0)) return false;
        return Value = MakeInt(static_cast<int64_t>(d)), true;
      }
      if (type == vtString) {
        int64_t parsed;
        // Strings convert through ParseInt, so " 42 " gives 42 and "0x1F" gives 31.
        return ParseInt(StrView(Value), parsed) && (Value = MakeInt(parsed), true);
      }
      return false;
    case tcFloat:
      if (type == vtFloat) return true;
      if (IsIntLike(type) || type == vtBool) return Value = MakeFloat(static_cast<double>(Value.FInt)), true;
      if (type == vtTime) return Value = MakeFloat(Value.FFloat), true;
      if (type == vtString) {
        double parsed;
        return ParseFloat(StrView(Value), parsed) && (Value = MakeFloat(parsed), true);
      }
      return false;
    case tcString: Value = ToStringValue(heap, Value); return true;
    case tcChar:
      if (type == vtChar) return true;
      if (type == vtInt && IsGbkCharCode(Value.FInt)) return Value = MakeChar(static_cast<uint32_t>(Value.FInt)), true;
      if (type == vtString && Value.FLen > 0 && GbkCharLength(StrView(Value)) == Value.FLen)
        return Value = MakeChar(GbkCharCode(StrView(Value))), true;
      return false;
    case tcBool: Value = MakeBool(Truth(Value)); return true;
    case tcTime:
      if (type == vtTime) return true;
      // Chars are not taken as times. A number must fall within the time range, and a string must
      // have ParseTime's form.
      if (IsNumber(type) && type != vtChar) return IsTimeInRange(NumberOf(Value)) && (Value = MakeTime(NumberOf(Value)), true);
      if (type == vtString) {
        double parsed;
        return ParseTime(StrView(Value), parsed) && (Value = MakeTime(parsed), true);
      }
      return false;
    case tcObject: return type == vtNil || IsReference(type);
    default: return type == vtNil || IsOfType(program, Code, Value);
  }
}

std::string ConvertMessage(const TProgram& program, uint32_t Code, const TValue& Value) {
  std::string what = TypeNameOf(Value);
  if (Value.FType == vtString) what += " \"" + Printable(StrView(Value), 30) + "\"";
  else if (Value.FType == vtInt || Value.FType == vtFloat) what.append(" ").append(TextOf(Value));
  std::string message = "cannot convert " + what + " to " + TypeCodeName(program, Code);
  // A number fails the time conversion only by range, so the reason is added just in that case.
  if (Code == tcTime && (Value.FType == vtInt || Value.FType == vtFloat)) message += ": it is outside the years 1 to 9999";
  return message;
}

// The range is half-open, and NaN fails both tests.
bool IsTimeInRange(double days) { return days >= MinTimeDays && days < MaxTimeDays; }

// Uses fifteen significant digits in general form and adds ".0" when neither a point nor an
// exponent appears, so 3.0 shows as "3.0" rather than "3" and 1e20 as "1e+20".
std::string FormatFloat(double Value) {
  if (std::isnan(Value)) return "nan";
  if (std::isinf(Value)) return Value > 0 ? "inf" : "-inf";
  char buffer[40];
  auto result = std::to_chars(buffer, buffer + sizeof(buffer), Value, std::chars_format::general, 15);
  std::string text(buffer, result.ptr);
  if (text.find_first_of(".e") == std::string::npos) text += ".0";
  return text;
}

void AppendText(std::string& out, const TValue& Value) {
  switch (Value.FType) {
    case vtNil: out += "nil"; return;
    case vtBool: out += Value.FInt ? "true" : "false"; return;
    case vtInt: {
      char buffer[24];
      out.append(buffer, std::to_chars(buffer, buffer + sizeof(buffer), Value.FInt).ptr);
      return;
    }
    case vtFloat: out += FormatFloat(Value.FFloat); return;
    case vtChar: AppendGbkChar(out, static_cast<uint32_t>(Value.FInt)); return;
    case vtString: out += StrView(Value); return;
    case vtTime: out += FormatTime(Value.FFloat); return;
    case vtFunction: out += "function " + Value.FClosure->FFunc->Name; return;
    case vtClass: out += "class " + Value.FClass->Name; return;
    // Containers and objects are written under MaxStringLength and throw ecMemory past it.
    default: TTextWriter(out, MaxStringLength, false).Write(Value);
  }
}

// The limit counts all of out, including what was there before. A scalar is appended first and its
// size is checked after.
void AppendText(std::string& out, const TValue& Value, size_t limit) {
  if (!IsReference(Value.FType)) {
    AppendText(out, Value);
    if (out.size() > limit)
      throw EOvrError(ecMemory, "the text would be longer than the " + std::to_string(limit) + " bytes of memory left");
    return;
  }
  TTextWriter(out, limit, false).Write(Value);
}

std::string TextOf(const TValue& Value, size_t limit) {
  std::string text;
  AppendText(text, Value, limit);
  return text;
}

// Never throws for length: references are cut by the writer and scalars by resize, both at maxLen
// bytes.
std::string TextStart(const TValue& Value, size_t maxLen) {
  std::string text;
  if (IsReference(Value.FType)) {
    TTextWriter(text, maxLen, true).Write(Value);
  } else {
    AppendText(text, Value);
    if (text.size() > maxLen) text.resize(maxLen);
  }
  return text;
}

TValue ToStringValue(THeap& heap, const TValue& Value) {
  if (Value.FType == vtString) return Value;
  return heap.NewString(TextOf(Value, std::min<size_t>(heap.Room(), MaxStringLength)));
}

// No range check is made here; callers validate the parts. 2000-01-01 12:00 gives 36526 days plus
// 43200000 / 86400000, or 36526.5.
double EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int millisecond) {
  double days = static_cast<double>(DaysFromCivil(year, month, day));
  return days + (((hour * 60.0 + minute) * 60.0 + second) * 1000.0 + millisecond) / 86400000.0;
}

void DecodeDateTime(double Value, int& year, int& month, int& day, int& hour, int& minute, int& second,
                    int& millisecond) {
  // Values outside -700000 to 3000000, NaN among them, decode as day 0, 1899-12-30 00:00, which
  // keeps the parts within int. Flooring counts the time of day forward from midnight even before
  // day 0: -0.25 is 1899-12-29 18:00.
  if (!(Value > -700000.0 && Value < 3000000.0)) Value = 0;
  double whole = std::floor(Value);
  int64_t days = static_cast<int64_t>(whole);
  int64_t ms = std::llround((Value - whole) * 86400000.0);
  // Milliseconds are rounded, and a fraction that rounds up to a full day rolls into the next day
  // at 00:00.
  if (ms >= 86400000) {
    ++days;
    ms -= 86400000;
  }
  CivilFromDays(days, year, month, day);
  hour = static_cast<int>(ms / 3600000);
  minute = static_cast<int>(ms / 60000 % 60);
  second = static_cast<int>(ms / 1000 % 60);
  millisecond = static_cast<int>(ms % 1000);
}

std::string FormatTime(double Value) {
  int y, mo, d, h, mi, s, ms;
  DecodeDateTime(Value, y, mo, d, h, mi, s, ms);
  char buffer[48];
  int n = std::snprintf(buffer, sizeof(buffer), "%04d-%02d-%02d %02d:%02d:%02d", y, mo, d, h, mi, s);
  // Milliseconds appear only when non-zero, as in "2000-01-01 12:00:00" against "2000-01-01
  // 12:00:00.250".
  if (ms) std::snprintf(buffer + n, sizeof(buffer) - n, ".%03d", ms);
  return buffer;
}

// Takes YYYY-MM-DD, optionally followed by a space or T and hh:mm, then an optional :ss and an
// optional .mmm of exactly three digits, with blanks around it trimmed. A bare date gives
// midnight.
bool ParseTime(std::string_view Text, double& Value) {
  Text = Trimmed(Text);
  size_t p = 0;
  int y, mo, d, h = 0, mi = 0, s = 0, ms = 0;
  if (!Digits(Text, p, 4, y) || !Literal(Text, p, '-') || !Digits(Text, p, 2, mo) || !Literal(Text, p, '-') ||
      !Digits(Text, p, 2, d))
    return false;
  if (p < Text.size()) {
    if (Text[p] != ' ' && Text[p] != 'T') return false;
    ++p;
    if (!Digits(Text, p, 2, h) || !Literal(Text, p, ':') || !Digits(Text, p, 2, mi)) return false;
    // A ':' or '.' once consumed must be followed by its digits, so "12:30:" fails.
    if (Literal(Text, p, ':') && !Digits(Text, p, 2, s)) return false;
    if (Literal(Text, p, '.') && !Digits(Text, p, 3, ms)) return false;
    if (p != Text.size()) return false;
  }
  // The checks come after parsing. The month test comes before DaysInMonth, so its table is never
  // indexed out of range. Year 0 is refused, and four digits cap the year at 9999.
  if (y < 1 || mo < 1 || mo > 12 || d < 1 || d > DaysInMonth(y, mo) || h > 23 || mi > 59 || s > 59) return false;
  Value = EncodeDateTime(y, mo, d, h, mi, s, ms);
  return true;
}

}  // namespace Ovrel
