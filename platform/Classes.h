#pragma once
// The platform's base classes: components that belong to an owner, byte streams (file and
// memory) and the list of texts.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// A component has an owner that destroys it; destroying a component destroys the components it
// owns, the most recently added first. A component destroyed directly leaves its owner's list.
class TComponent {
public:
  explicit TComponent(TComponent* AOwner);
  virtual ~TComponent();
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  TComponent* Owner() const { return FOwner; }
  int ComponentCount() const { return static_cast<int>(FComponents.size()); }
  TComponent* Components(int Index) const { return FComponents.at(static_cast<size_t>(Index)); }
  const std::string& Name() const { return FName; }
  void SetName(std::string Name) { FName = std::move(Name); }
  // Destroys every owned component now.
  void DestroyComponents();

private:
  void InsertComponent(TComponent* aComponent);
  void RemoveComponent(TComponent* aComponent);

  TComponent* FOwner = nullptr;
  std::vector<TComponent*> FComponents;
  std::string FName;
};

enum TSeekOrigin : uint8_t { soBeginning, soCurrent, soEnd };

// A byte stream: read, write and position. Read and Write answer how many bytes went; the
// ...Buffer forms raise when fewer went than asked.
class TStream {
public:
  virtual ~TStream() = default;
  virtual int32_t Read(void* buffer, int32_t Count) = 0;
  virtual int32_t Write(const void* buffer, int32_t Count) = 0;
  virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;

  int64_t Position() { return Seek(0, soCurrent); }
  void SetPosition(int64_t Pos) { Seek(Pos, soBeginning); }
  int64_t Size();
  void ReadBuffer(void* buffer, int32_t Count);
  void WriteBuffer(const void* buffer, int32_t Count);
};

// Open modes of TFileStream. Sharing flags are accepted and have no effect on this platform.
enum : uint16_t {
  fmOpenRead = 0x0000,
  fmOpenWrite = 0x0001,
  fmOpenReadWrite = 0x0002,
  fmShareCompat = 0x0000,
  fmShareExclusive = 0x0010,
  fmShareDenyWrite = 0x0020,
  fmShareDenyRead = 0x0030,
  fmShareDenyNone = 0x0040,
  fmCreate = 0xFF00,
};

// A stream over a file, opened by name. fmCreate makes (or empties) the file for writing.
class TFileStream : public TStream {
public:
  TFileStream(const std::string& FileName, uint16_t Mode);
  ~TFileStream() override;
  int32_t Read(void* buffer, int32_t Count) override;
  int32_t Write(const void* buffer, int32_t Count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  const std::string& FileName() const { return FFileName; }
  int Handle() const { return FHandle; }

private:
  std::string FFileName;
  int FHandle = -1;
};

// A stream in memory that grows with every write past its end.
class TMemoryStream : public TStream {
public:
  int32_t Read(void* buffer, int32_t Count) override;
  int32_t Write(const void* buffer, int32_t Count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  const char* Memory() const { return FData.data(); }
  int64_t DataSize() const { return static_cast<int64_t>(FData.size()); }
  void Clear();
  void LoadFromFile(const std::string& FileName);
  void SaveToFile(const std::string& FileName);

private:
  std::string FData;
  int64_t FPosition = 0;
};

enum TDuplicates : uint8_t { dupIgnore, dupAccept, dupError };

// A list of texts. When Sorted it keeps its entries in the order of CompareStrings (the user
// locale's comparison, with or without regard to case as CaseSensitive says), finds by binary
// search and refuses Insert and Put.
class TStringList {
public:
  TStringList() = default;
  virtual ~TStringList() = default;

  int Count() const { return static_cast<int>(FItems.size()); }
  const std::string& Strings(int Index) const;
  const std::string& operator[](int Index) const { return Strings(Index); }
  void Put(int Index, std::string S);
  virtual int Add(std::string S);
  void Insert(int Index, std::string S);
  void Delete(int Index);
  virtual void Clear();
  virtual int IndexOf(std::string_view S) const;
  // Binary search of a sorted list: true when S stands in it; Index is its place or where it goes.
  bool Find(std::string_view S, int& Index) const;

  bool Sorted() const { return FSorted; }
  void SetSorted(bool Value);
  bool CaseSensitive() const { return FCaseSensitive; }
  void SetCaseSensitive(bool Value);
  TDuplicates Duplicates() const { return FDuplicates; }
  void SetDuplicates(TDuplicates Value) { FDuplicates = Value; }
  void Sort();

  // The entries joined by LF; setting it splits at CR, LF or CR LF.
  std::string Text() const;
  void SetText(std::string_view Text);

  std::vector<std::string>::const_iterator begin() const { return FItems.begin(); }
  std::vector<std::string>::const_iterator end() const { return FItems.end(); }

protected:
  virtual int CompareStrings(std::string_view s1, std::string_view s2) const;

private:
  void CheckIndex(int Index, bool allowEnd) const;

  std::vector<std::string> FItems;
  bool FSorted = false;
  bool FCaseSensitive = false;
  TDuplicates FDuplicates = dupIgnore;
};
