/*
 * Implements owner-managed component lifetime, byte streams over a POSIX file descriptor or a
 * string buffer, and the text list. An owner keeps a vector of its children and deletes them
 * last-first, detaching each before the delete. TStream builds Size, ReadBuffer and WriteBuffer on
 * the subclasses' Read, Write and Seek. A sorted TStringList relies on Find's binary search for
 * Add and IndexOf. Every comparison goes through CompareStrings, so changing case sensitivity
 * re-sorts a sorted list.
 */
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
    TComponent* last = FComponents.back();
    // Detaching first clears the child's owner, so the child's own destructor skips
    // RemoveComponent and does not search this vector again.
    RemoveComponent(last);
    delete last;
  }
}

void TComponent::InsertComponent(TComponent* aComponent) {
  FComponents.push_back(aComponent);
  aComponent->FOwner = this;
}

void TComponent::RemoveComponent(TComponent* aComponent) {
  auto it = std::find(FComponents.begin(), FComponents.end(), aComponent);
  // A component that is not in the list leaves the vector untouched but still loses its owner.
  if (it != FComponents.end()) FComponents.erase(it);
  aComponent->FOwner = nullptr;
}

// ---- TStream ----

int64_t TStream::Size() {
  int64_t pos = Seek(0, soCurrent);
  int64_t end = Seek(0, soEnd);
  // The old position is restored: at position 10 in a 100-byte stream, Size returns 100 and the
  // position is 10 again.
  Seek(pos, soBeginning);
  return end;
}

void TStream::ReadBuffer(void* buffer, int32_t Count) {
  // A Count of zero or less never reads and never raises.
  if (Count > 0 && Read(buffer, Count) != Count) throw EReadError("Stream read error");
}

void TStream::WriteBuffer(const void* buffer, int32_t Count) {
  if (Count > 0 && Write(buffer, Count) != Count) throw EWriteError("Stream write error");
}

// ---- TFileStream ----

TFileStream::TFileStream(const std::string& FileName, uint16_t Mode) : FFileName(FileName) {
  // fmCreate sets all eight high bits, so for example 0xFF10, which is fmCreate plus
  // fmShareExclusive, still creates. The sharing bits are ignored.
  if ((Mode & fmCreate) == fmCreate) {  // sharing flags may be added to fmCreate
    FHandle = open(FileName.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (FHandle < 0)
      throw EFCreateError(Format("Cannot create file \"%s\". %s", {FileName, SysErrorMessage(errno)}));
    return;
  }
  // The low two bits choose the access: 0 means read, 1 write and 2 read/write, and 3 falls back
  // to read-only.
  int access = (Mode & 3) == fmOpenWrite ? O_WRONLY : (Mode & 3) == fmOpenReadWrite ? O_RDWR : O_RDONLY;
  FHandle = open(FileName.c_str(), access | O_CLOEXEC);
  if (FHandle >= 0) {
    struct stat st;
    // A read-only open of a directory can succeed on POSIX, so it is turned into an EISDIR failure
    // and reported like any other open error.
    if (fstat(FHandle, &st) == 0 && S_ISDIR(st.st_mode)) {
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

int32_t TFileStream::Read(void* buffer, int32_t Count) {
  int32_t done = 0;
  while (done < Count) {
    ssize_t n = read(FHandle, static_cast<char*>(buffer) + done, static_cast<size_t>(Count - done));
    // A read interrupted by a signal is retried rather than reported.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw EReadError(Format("Cannot read file \"%s\". %s", {FFileName, SysErrorMessage(errno)}));
    // At end of file Read returns fewer bytes than asked, and ReadBuffer turns that short count
    // into EReadError.
    if (n == 0) break;
    done += static_cast<int32_t>(n);
  }
  return done;
}

int32_t TFileStream::Write(const void* buffer, int32_t Count) {
  int32_t done = 0;
  while (done < Count) {
    ssize_t n = write(FHandle, static_cast<const char*>(buffer) + done, static_cast<size_t>(Count - done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw EWriteError(Format("Cannot write file \"%s\". %s", {FFileName, SysErrorMessage(errno)}));
    done += static_cast<int32_t>(n);
  }
  return done;
}

int64_t TFileStream::Seek(int64_t offset, TSeekOrigin origin) {
  int whence = origin == soBeginning ? SEEK_SET : origin == soCurrent ? SEEK_CUR : SEEK_END;
  off_t r = lseek(FHandle, static_cast<off_t>(offset), whence);
  if (r < 0) throw EStreamError(Format("Cannot seek in file \"%s\". %s", {FFileName, SysErrorMessage(errno)}));
  return r;
}

// ---- TMemoryStream ----

int32_t TMemoryStream::Read(void* buffer, int32_t Count) {
  // Seek may leave the position past the end, and a read from there returns 0.
  if (Count <= 0 || FPosition >= DataSize()) return 0;
  int64_t n = std::min<int64_t>(Count, DataSize() - FPosition);
  std::memcpy(buffer, FData.data() + FPosition, static_cast<size_t>(n));
  FPosition += n;
  return static_cast<int32_t>(n);
}

int32_t TMemoryStream::Write(const void* buffer, int32_t Count) {
  if (Count <= 0) return 0;
  size_t end = static_cast<size_t>(FPosition) + static_cast<size_t>(Count);
  // A write past the end fills the gap with zero bytes. With size 4 and position 10, writing 2
  // bytes gives size 12 with bytes 4 to 9 zero.
  if (end > FData.size()) FData.resize(end, '\0');
  std::memcpy(FData.data() + FPosition, buffer, static_cast<size_t>(Count));
  FPosition = static_cast<int64_t>(end);
  return Count;
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
  int64_t base = origin == soBeginning ? 0 : origin == soCurrent ? FPosition : DataSize();
  int64_t target = base + offset;
  // Only a negative target raises; positions past the end are allowed.
  if (target < 0) throw EStreamError("Seek before the start of a memory stream");
  FPosition = target;
  return FPosition;
}

void TMemoryStream::Clear() {
  FData.clear();
  FPosition = 0;
}

void TMemoryStream::LoadFromFile(const std::string& FileName) {
  // The file is opened before Clear, so a failed open leaves the current data and position intact.
  TFileStream f(FileName, fmOpenRead | fmShareDenyWrite);
  Clear();
  char buf[65536];
  for (int32_t n; (n = f.Read(buf, sizeof buf)) > 0;) FData.append(buf, static_cast<size_t>(n));
}

void TMemoryStream::SaveToFile(const std::string& FileName) {
  TFileStream f(FileName, fmCreate);
  for (size_t pos = 0; pos < FData.size();) {
    // Writes in chunks of at most 1 GiB so each count fits in int32_t.
    int32_t n = static_cast<int32_t>(std::min<size_t>(FData.size() - pos, size_t(1) << 30));
    f.WriteBuffer(FData.data() + pos, n);
    pos += static_cast<size_t>(n);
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
  int index;
  // Find returns the insertion place whether or not S is found. With dupAccept a duplicate is
  // inserted at that place next to its equals.
  if (Find(S, index)) {
    if (FDuplicates == dupIgnore) return index;
    if (FDuplicates == dupError) throw EListError("String list does not allow duplicates");
  }
  FItems.insert(FItems.begin() + index, std::move(S));
  return index;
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
    int index;
    return Find(S, index) ? index : -1;
  }
  for (int i = 0; i < Count(); ++i)
    if (CompareStrings(FItems[static_cast<size_t>(i)], S) == 0) return i;
  return -1;
}

bool TStringList::Find(std::string_view S, int& Index) const {
  int lo = 0, hi = Count() - 1;
  bool found = false;
  while (lo <= hi) {
    int mid = (lo + hi) / 2;
    int c = CompareStrings(FItems[static_cast<size_t>(mid)], S);
    if (c < 0) {
      lo = mid + 1;
    } else {
      hi = mid - 1;
      if (c == 0) {
        found = true;
        // Without dupAccept the search stops at the first match found, which need not be the first
        // equal entry: for {b,b,b} and "b" it stops at 1. With dupAccept it goes on left and ends
        // at the first equal entry, 0.
        if (FDuplicates != dupAccept) lo = mid;
      }
    }
  }
  // When S is absent, lo is where it belongs: for {a,c} and "b", mid 0 moves lo to 1 and mid 1
  // moves hi to 0, so Index is 1.
  Index = lo;
  return found;
}

void TStringList::SetSorted(bool Value) {
  if (Value == FSorted) return;
  // Turning sorting off keeps the current order.
  if (Value) Sort();
  FSorted = Value;
}

void TStringList::SetCaseSensitive(bool Value) {
  if (Value == FCaseSensitive) return;
  FCaseSensitive = Value;
  if (FSorted) Sort();
}

void TStringList::Sort() {
  // The stable sort keeps entries that compare equal, such as ones differing only in case when
  // case is ignored, in their present order.
  std::stable_sort(FItems.begin(), FItems.end(),
                   [this](const std::string& a, const std::string& b) { return CompareStrings(a, b) < 0; });
}

std::string TStringList::Text() const {
  std::string r;
  for (const std::string& s : FItems) {
    r += s;
    // Every entry ends with LF, the last included, and an empty list gives an empty text. SetText
    // reading such a text back adds no trailing empty entry.
    r += '\n';
  }
  return r;
}

void TStringList::SetText(std::string_view Text) {
  Clear();
  size_t pos = 0;
  while (pos < Text.size()) {
    size_t end = Text.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) end = Text.size();
    // Uses Add, so a sorted list places each line in order and treats duplicates as Duplicates
    // says.
    Add(std::string(Text.substr(pos, end - pos)));
    pos = end;
    // CR LF counts as one break, while LF CR counts as two: "a\n\rb" gives "a", "", "b".
    if (pos < Text.size() && Text[pos] == '\r') ++pos;
    if (pos < Text.size() && Text[pos] == '\n') ++pos;
  }
}

int TStringList::CompareStrings(std::string_view s1, std::string_view s2) const {
  return FCaseSensitive ? AnsiCompareStr(s1, s2) : AnsiCompareText(s1, s2);
}

void TStringList::CheckIndex(int Index, bool allowEnd) const {
  // allowEnd lets Insert use Count itself, which appends.
  if (Index < 0 || Index > Count() || (!allowEnd && Index == Count()))
    throw EListError(Format("List index out of bounds (%d)", {Index}));
}
