/*
 * Implements the counted root class, its class name and the raising routines. Release deletes the
 * object when the count reaches exactly 0. RaiseErrorFmt formats its text and hands it to
 * RaiseError, which throws a TZoException carrying the source.
 */
#include "ZoObject.h"

#include <cstdlib>
#include <cxxabi.h>
#include <memory>
#include <typeinfo>

int32_t TZoObject::RefCount() const { return FRefCount; }

int32_t TZoObject::AddRef() { return ++FRefCount; }

int32_t TZoObject::Release() {
  int32_t count = --FRefCount;
  if (count == 0) delete this;
  return count;
}

std::string TZoObject::ClassName() const {
  const char* mangled = typeid(*this).name();
  int status = 0;
  std::unique_ptr<char, decltype(&std::free)> name(abi::__cxa_demangle(mangled, nullptr, nullptr, &status),
                                                   &std::free);
  // When demangling fails, the mangled name is returned.
  return status == 0 && name ? std::string(name.get()) : std::string(mangled);
}

void RaiseError(const std::string& Msg, TZoObject* Source) { throw TZoException(Source, Msg); }

void RaiseErrorFmt(std::string_view Fmt, std::initializer_list<TFormatArg> Args, TZoObject* Source) {
  RaiseError(Format(Fmt, Args), Source);
}
