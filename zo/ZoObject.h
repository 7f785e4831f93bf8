#pragma once
// The utility units' root class with its reference count, their exception and the routines
// that raise it.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/SysUtils.h"

// A counted object. The count starts at 0 and only RefCount, AddRef and Release touch it; an
// owner may also destroy the object directly, whatever its count. Counting is not atomic: a
// counted object is used by one thread at a time.
class TZoObject {
public:
  TZoObject() = default;
  TZoObject(const TZoObject&) = delete;
  TZoObject& operator=(const TZoObject&) = delete;

  // The first three virtual operations, in this order.
  virtual int32_t RefCount() const;
  virtual int32_t AddRef();
  // Destroys the object when the new count is exactly 0; a count already at 0 goes to -1 and
  // the object lives on. Answers the new count (0: the object is gone).
  virtual int32_t Release();

  virtual ~TZoObject() = default;

  // The name of the object's most derived class, as it stands in the source ("TZoMemoryStream").
  std::string ClassName() const;

private:
  int32_t FRefCount = 0;
};

// The exception of the utility units. Source is the object that raised it, not owned, may be null.
class TZoException : public Exception {
public:
  TZoException(TZoObject* Source, std::string Msg) : Exception(std::move(Msg)), FSource(Source) {}
  TZoObject* Source() const noexcept { return FSource; }

private:
  TZoObject* FSource;
};

[[noreturn]] void RaiseError(const std::string& Msg, TZoObject* Source);
// Formats Fmt with Args (%s text, %d integer and the other forms of Format) and raises the result.
[[noreturn]] void RaiseErrorFmt(std::string_view Fmt, std::initializer_list<TFormatArg> Args, TZoObject* Source);
