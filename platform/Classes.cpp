#include "Classes.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Locale.h"
#include "SysUtils.h"

// ---- TComponent ----

TComponent::TComponent(TComponent* AOwner) {
  if (AOwner) AOwner->InsertComponent(this);
}

TComponent::~TComponent() {
  DestroyComponents();
  if (FOwner) FOwner->RemoveComponent(this);
}

void TComponent::DestroyComponents() {
  while (!FComponents.empty()) {
    TComponent* Last = FComponents.back();
    RemoveComponent(Last);
    delete Last;
  }
}

void TComponent::InsertComponent(TComponent* AComponent) {
  FComponents.push_back(AComponent);
  AComponent->FOwner = this;
}

void TComponent::RemoveComponent(TComponent* AComponent) {
  auto It = std::find(FComponents.begin(), FComponents.end(), AComponent);
  if (It != FComponents.end()) FComponents.erase(It);
  AComponent->FOwner = nullptr;
}

// ---- TStream ----

int64_t TStream::Size() {
  int64_t Pos = Seek(0, soCurrent);
  int64_t End = Seek(0, soEnd);
  Seek(Pos, soBeginning);
  return End;
}

void TStream::ReadBuffer(void* Buffer, int32_t Count) {
  if (Count > 0 && Read(Buffer, Count) != Count) throw EReadError("Stream read error");
}

void TStream::WriteBuffer(const void* Buffer, int32_t Count) {
  if (Count > 0 && Write(Buffer, Count) != Count) throw EWriteError("Stream write error");
}

// ---- TFileStream ----

TFileStream::TFileStream(const std::string& FileName, uint16_t Mode) : FFileName(FileName) {
  if ((Mode & fmCreate) == fmCreate) {  // sharing flags may be added to fmCreate
    FHandle = open(FileName.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (FHandle < 0)
      throw EFCreateError(Format("Cannot create file \"%s\". %s", {FileName, SysErrorMessage(errno)}));
    return;
  }
  int Access = (Mode & 3) == fmOpenWrite ? O_WRONLY : (Mode & 3) == fmOpenReadWrite ? O_RDWR : O_RDONLY;
  FHandle = open(FileName.c_str(), Access | O_CLOEXEC);
  if (FHandle >= 0) {
    struct stat St;
    if (fstat(FHandle, &St) == 0 && S_ISDIR(St.st_mode)) {
      close(FHandle);
      FHandle = -1;
      errno = EISDIR;
    }
  }
  if (FHandle < 0) throw EFOpenError(Format("Cannot open file \"%s\". %s", {FileName, SysErrorMessage(errno)}));
}

TFileStream::~TFileStream() {
  if (FHandle >= 0) close(FHandle);
}

int32_t TFileStream::Read(void* Buffer, int32_t Count) {
  int32_t Done = 0;
  while (Done < Count) {
    ssize_t N = read(FHandle, static_cast<char*>(Buffer) + Done, static_cast<size_t>(Count - Done));
    if (N < 0 && errno == EINTR) continue;
    if (N < 0) throw EReadError(Format("Cannot read file \"%s\". %s", {FFileName, SysErrorMessage(errno)}));
    if (N == 0) break;
    Done += static_cast<int32_t>(N);
  }
  return Done;
}

int32_t TFileStream::Write(const void* Buffer, int32_t Count) {
  int32_t Done = 0;
  while (Done < Count) {
    ssize_t N = write(FHandle, static_cast<const char*>(Buffer) + Done, static_cast<size_t>(Count - Done));
    if (N < 0 && errno == EINTR) continue;
    if (N < 0) throw EWriteError(Format("Cannot write file \"%s\". %s", {FFileName, SysErrorMessage(errno)}));
    Done += static_cast<int32_t>(N);
  }
  return Done;
}

int64_t TFileStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  int Whence = Origin == soBeginning ? SEEK_SET : Origin == soCurrent ? SEEK_CUR : SEEK_END;
  off_t R = lseek(FHandle, static_cast<off_t>(Offset), Whence);
  if (R < 0) throw EStreamError(Format("Cannot seek in file \"%s\". %s", {FFileName, SysErrorMessage(errno)}));
  return R;
}

// ---- TMemoryStream ----

int32_t TMemoryStream::Read(void* Buffer, int32_t Count) {
  if (Count <= 0 || FPosition >= DataSize()) return 0;
  int64_t N = std::min<int64_t>(Count, DataSize() - FPosition);
  std::memcpy(Buffer, FData.data() + FPosition, static_cast<size_t>(N));
  FPosition += N;
  return static_cast<int32_t>(N);
}

int32_t TMemoryStream::Write(const void* Buffer, int32_t Count) {
  if (Count <= 0) return 0;
  size_t End = static_cast<size_t>(FPosition) + static_cast<size_t>(Count);
  if (End > FData.size()) FData.resize(End, '\0');
  std::memcpy(FData.data() + FPosition, Buffer, static_cast<size_t>(Count));
  FPosition = static_cast<int64_t>(End);
  return Count;
}

int64_t TMemoryStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  int64_t Base = Origin == soBeginning ? 0 : Origin == soCurrent ? FPosition : DataSize();
  int64_t Target = Base + Offset;
  if (Target < 0) throw EStreamError("Seek before the start of a memory stream");
  FPosition = Target;
  return FPosition;
}

void TMemoryStream::Clear() {
  FData.clear();
  FPosition = 0;
}

void TMemoryStream::LoadFromFile(const std::string& FileName) {
  TFileStream F(FileName, fmOpenRead | fmShareDenyWrite);
  Clear();
  char Buf[65536];
  for (int32_t N; (N = F.Read(Buf, sizeof Buf)) > 0;) FData.append(Buf, static_cast<size_t>(N));
}

void TMemoryStream::SaveToFile(const std::string& FileName) {
  TFileStream F(FileName, fmCreate);
  for (size_t Pos = 0; Pos < FData.size();) {
    int32_t N = static_cast<int32_t>(std::min<size_t>(FData.size() - Pos, size_t(1) << 30));
    F.WriteBuffer(FData.data() + Pos, N);
    Pos += static_cast<size_t>(N);
  }
}

// ---- TStringList ----

const std::string& TStringList::Strings(int Index) const {
  CheckIndex(Index, false);
  return FItems[static_cast<size_t>(Index)];
}

void TStringList::Put(int Index, std::string S) {
  if (FSorted) throw EListError("Operation not allowed on sorted list");
  CheckIndex(Index, false);
  FItems[static_cast<size_t>(Index)] = std::move(S);
}

int TStringList::Add(std::string S) {
  if (!FSorted) {
    FItems.push_back(std::move(S));
    return Count() - 1;
  }
  int Index;
  if (Find(S, Index)) {
    if (FDuplicates == dupIgnore) return Index;
    if (FDuplicates == dupError) throw EListError("String list does not allow duplicates");
  }
  FItems.insert(FItems.begin() + Index, std::move(S));
  return Index;
}

void TStringList::Insert(int Index, std::string S) {
  if (FSorted) throw EListError("Operation not allowed on sorted list");
  CheckIndex(Index, true);
  FItems.insert(FItems.begin() + Index, std::move(S));
}

void TStringList::Delete(int Index) {
  CheckIndex(Index, false);
  FItems.erase(FItems.begin() + Index);
}

void TStringList::Clear() { FItems.clear(); }

int TStringList::IndexOf(std::string_view S) const {
  if (FSorted) {
    int Index;
    return Find(S, Index) ? Index : -1;
  }
  for (int I = 0; I < Count(); ++I)
    if (CompareStrings(FItems[static_cast<size_t>(I)], S) == 0) return I;
  return -1;
}

bool TStringList::Find(std::string_view S, int& Index) const {
  int Lo = 0, Hi = Count() - 1;
  bool Found = false;
  while (Lo <= Hi) {
    int Mid = (Lo + Hi) / 2;
    int C = CompareStrings(FItems[static_cast<size_t>(Mid)], S);
    if (C < 0) {
      Lo = Mid + 1;
    } else {
      Hi = Mid - 1;
      if (C == 0) {
        Found = true;
        if (FDuplicates != dupAccept) Lo = Mid;
      }
    }
  }
  Index = Lo;
  return Found;
}

void TStringList::SetSorted(bool Value) {
  if (Value == FSorted) return;
  if (Value) Sort();
  FSorted = Value;
}

void TStringList::SetCaseSensitive(bool Value) {
  if (Value == FCaseSensitive) return;
  FCaseSensitive = Value;
  if (FSorted) Sort();
}

void TStringList::Sort() {
  std::stable_sort(FItems.begin(), FItems.end(),
                   [this](const std::string& A, const std::string& B) { return CompareStrings(A, B) < 0; });
}

std::string TStringList::Text() const {
  std::string R;
  for (const std::string& S : FItems) {
    R += S;
    R += '\n';
  }
  return R;
}

void TStringList::SetText(std::string_view Text) {
  Clear();
  size_t Pos = 0;
  while (Pos < Text.size()) {
    size_t End = Text.find_first_of("\r\n", Pos);
    if (End == std::string_view::npos) End = Text.size();
    Add(std::string(Text.substr(Pos, End - Pos)));
    Pos = End;
    if (Pos < Text.size() && Text[Pos] == '\r') ++Pos;
    if (Pos < Text.size() && Text[Pos] == '\n') ++Pos;
  }
}

int TStringList::CompareStrings(std::string_view S1, std::string_view S2) const {
  return FCaseSensitive ? AnsiCompareStr(S1, S2) : AnsiCompareText(S1, S2);
}

void TStringList::CheckIndex(int Index, bool AllowEnd) const {
  if (Index < 0 || Index > Count() || (!AllowEnd && Index == Count()))
    throw EListError(Format("List index out of bounds (%d)", {Index}));
}
