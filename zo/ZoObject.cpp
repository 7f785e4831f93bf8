#include "ZoObject.h"

#include <cstdlib>
#include <cxxabi.h>
#include <memory>
#include <typeinfo>

int32_t TZoObject::RefCount() const { return FRefCount; }

int32_t TZoObject::AddRef() { return ++FRefCount; }

int32_t TZoObject::Release() {
  int32_t Count = --FRefCount;
  if (Count == 0) delete this;
  return Count;
}

std::string TZoObject::ClassName() const {
  const char* Mangled = typeid(*this).name();
  int Status = 0;
  std::unique_ptr<char, decltype(&std::free)> Name(abi::__cxa_demangle(Mangled, nullptr, nullptr, &Status),
                                                   &std::free);
  return Status == 0 && Name ? std::string(Name.get()) : std::string(Mangled);
}

void RaiseError(const std::string& Msg, TZoObject* Source) { throw TZoException(Source, Msg); }

void RaiseErrorFmt(std::string_view Fmt, std::initializer_list<TFormatArg> Args, TZoObject* Source) {
  RaiseError(Format(Fmt, Args), Source);
}
