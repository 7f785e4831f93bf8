#pragma once
// Operations on values: truth, equality and order, the arithmetic that the interpreter's fast
// paths leave over, the conversions a typed variable applies, and the text form of values.
//
// Conversion rules of typed variables, parameters, results and fields:
//   int     takes an int; a char (its code); a bool (1 or 0); a float, cut towards zero when it
//           is finite and fits; a string holding a decimal or 0x hexadecimal integer.
//   float   takes a float; an int or char; a bool; a time (its day count); a string holding a
//           number.
//   string  takes every value: the text that print writes for it.
//   char    takes a char; an int from 0 to 255; a string of exactly one byte.
//   bool    takes every value: its truth (false for nil, false, 0, 0.0, '\0' and "").
//   time    takes a time; an int or float (days since 1899-12-30); a string "YYYY-MM-DD",
//           optionally followed by " HH:MM", ":SS" and ".mmm".
//   object  takes nil, a list, hash, object, function or class.
//   a class takes nil or an object of that class or of a class that extends it.
//   variant takes every value.
// Everything else is refused with a ConvertError.

#include <string>

#include "OvrAst.h"
#include "OvrProgram.h"
#include "OvrValue.h"

namespace Ovrel {

const char* TypeName(TValueType type);
// The type of a value as messages name it: an object gives its class's name.
std::string TypeNameOf(const TValue& Value);
std::string TypeCodeName(const TProgram& program, uint32_t Code);

bool Truth(const TValue& Value);
// Numbers (int, char, float) compare by value, a char equals the one-byte string of it, strings
// compare their bytes, times their instants; lists, hashes, objects, functions and classes are
// equal only to themselves. Values of other differing types are never equal.
bool ValuesEqual(const TValue& a, const TValue& b);

enum TOrder { orLess = -1, orEqual = 0, orGreater = 1, orUnordered = 2 };
// Numbers, strings, times and bools have an order; other pairs raise a TypeError.
TOrder CompareValues(const TValue& a, const TValue& b);

// The binary arithmetic operators for every pair of types; raises TypeError or ArithmeticError.
TValue Arith(THeap& heap, TBinaryOp op, const TValue& a, const TValue& b);
TValue Negate(const TValue& Value);

// "takes 2 arguments", "takes 1 to 3 arguments": what a function takes, 'this' not counted.
std::string TakesText(const TFunction& function);
// True when a call with argc arguments ('this' counted for a method) fits the function.
inline bool ArgcFits(const TFunction& function, uint32_t argc) {
  return argc <= function.ParamCount && argc >= function.MinArgs;
}

// The default value of a declared type: 0, 0.0, "", '\0', false, 1899-12-30, or nil.
TValue DefaultValue(uint32_t Code);
bool IsOfType(const TProgram& program, uint32_t Code, const TValue& Value);
// Item in sequence: an element of a list, a key of a hash (as h[Item] reads it), a part of a
// string (a string or char); TypeError for other sequences and items.
bool ValueIn(const TValue& Item, const TValue& sequence);
// Converts Value in place to the type; false when the type refuses it.
bool TryConvert(THeap& heap, const TProgram& program, uint32_t Code, TValue& Value);
std::string ConvertMessage(const TProgram& program, uint32_t Code, const TValue& Value);

// The text form: what print writes, and what a string takes. Lists, hashes and objects are
// written to any depth; one that contains itself shows as [...], {...} or Name{...} where it
// comes again. A text that would grow longer than limit bytes (the memory the heap has left,
// where the caller knows it) raises LimitError before it takes more.
void AppendText(std::string& out, const TValue& Value);
void AppendText(std::string& out, const TValue& Value, size_t limit);
std::string TextOf(const TValue& Value, size_t limit = MaxStringLength);
// At most maxLen bytes of the text form, for messages.
std::string TextStart(const TValue& Value, size_t maxLen);
TValue ToStringValue(THeap& heap, const TValue& Value);
std::string FormatFloat(double Value);

// A decimal floating-point number that fills all of Text; a number too small for a double is
// 0.0 (or the nearest subnormal), one too large is refused.
bool ReadFloat(std::string_view Text, double& Value);

// Date-times count days from 1899-12-30; the time of day is the fraction. A time lies in the
// years 1 to 9999: from 0001-01-01 00:00 (MinTimeDays) up to, not including, 10000-01-01.
constexpr double MinTimeDays = -693593;
constexpr double MaxTimeDays = 2958466;
bool IsTimeInRange(double days);
std::string FormatTime(double Value);
bool ParseTime(std::string_view Text, double& Value);
double EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int millisecond);
void DecodeDateTime(double Value, int& year, int& month, int& day, int& hour, int& minute, int& second,
                    int& millisecond);

}  // namespace Ovrel
