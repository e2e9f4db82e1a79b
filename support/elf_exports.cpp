/*
 * Lists the dynamic symbols of an ELF shared object from its bytes, without loading it. The
 * file-level function checks the path and reads the bytes, the image-level one first tests whether
 * a loader could map them and only then reads the symbol table, and a last filter keeps the
 * defined names. That order matters, because the symbol reader takes header fields without testing
 * that the header is there. Inside, a failure is a text in `why` with an empty result; at file
 * level it becomes an exception that starts with the path.
 */
#include "support/elf_exports.hpp"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace reformer::support {

namespace {

// The fields of the 64-bit ELF layout read here (byte offsets within each record).
namespace elf {
constexpr std::size_t kHeaderSize = 64, kProgramHeaderSize = 56, kSectionHeaderSize = 64, kSymbolSize = 24,
                      kDynamicSize = 16, kRelocationSize = 24;
constexpr unsigned kClass64 = 2, kLittleEndian = 1;
constexpr uint16_t kSharedObject = 3;
constexpr uint32_t kLoad = 1, kDynamicSegment = 2;
constexpr uint32_t kSymbolTableSection = 11, kStringTableSection = 3;
constexpr uint16_t kUndefinedSection = 0, kAbsoluteSection = 0xfff1;
constexpr unsigned kLocal = 0, kGlobal = 1, kWeak = 2, kUnique = 10;
constexpr unsigned kSectionSymbol = 3, kFileSymbol = 4;
constexpr unsigned kDefaultVisibility = 0, kProtectedVisibility = 3;
// Dynamic table tags.
constexpr int64_t kNull = 0, kNeeded = 1, kPltRelSize = 2, kHash = 4, kStrTab = 5, kSymTab = 6, kRela = 7,
                  kRelaSize = 8, kStrSize = 10, kInit = 12, kFini = 13, kSoName = 14, kJmpRel = 23,
                  kInitArray = 25, kFiniArray = 26, kInitArraySize = 27, kFiniArraySize = 28,
                  kGnuHash = 0x6ffffef5, kVerSym = 0x6ffffff0, kVerDef = 0x6ffffffc, kVerNeed = 0x6ffffffe;
}  // namespace elf

// Little-endian fields of the image; every read is checked against its size.
class Image {
 public:
  // Keeps a view and no copy, so the bytes must outlive the Image.
  explicit Image(std::span<const unsigned char> bytes) : bytes_(bytes) {}

  std::size_t size() const { return bytes_.size(); }
  // [offset, offset + length) lies inside the image.
  bool holds(uint64_t offset, uint64_t length) const {
    // Subtracts instead of adding because offset + length can wrap: offset 2^64 - 1 with length 2
    // would sum to 1 and seem to fit.
    return offset <= bytes_.size() && length <= bytes_.size() - offset;
  }
  // Records [offset, offset + count · width) inside the image.
  bool holdsRecords(uint64_t offset, uint64_t count, uint64_t width) const {
    // Dividing first keeps count * width from overflowing. In a 1000-byte file at most 17 records
    // of 56 bytes pass, and holds then tests where they lie. The width must not be zero.
    return count <= bytes_.size() / width && holds(offset, count * width);
  }
  // Tests no bounds itself: callers first establish the range with holds, holdsRecords or the
  // header size check. It starts at the highest byte, so the bytes 38 00 (hex) give 0x0038 = 56.
  uint64_t field(uint64_t offset, unsigned width) const {
    uint64_t v = 0;
    for (unsigned i = width; i-- > 0;) v = (v << 8) | bytes_[static_cast<std::size_t>(offset) + i];
    return v;
  }
  uint8_t u8(uint64_t at) const { return static_cast<uint8_t>(field(at, 1)); }
  uint16_t u16(uint64_t at) const { return static_cast<uint16_t>(field(at, 2)); }
  uint32_t u32(uint64_t at) const { return static_cast<uint32_t>(field(at, 4)); }
  uint64_t u64(uint64_t at) const { return field(at, 8); }
  const unsigned char* at(uint64_t offset) const { return bytes_.data() + offset; }

 private:
  std::span<const unsigned char> bytes_;
};

struct Segment {
  uint64_t offset, address, fileSize, memorySize;
};

// The file range of the addresses [address, address + length) when a loaded
// segment holds them from the file; nothing otherwise.
std::optional<uint64_t> fileOffsetOf(const std::vector<Segment>& loads, uint64_t address, uint64_t length) {
  // The whole range must lie in one segment. With offset 0x1000, address 0x3000 and file size
  // 0x200, address 0x3010 of length 0x10 gives file offset 0x1010.
  for (const Segment& s : loads)
    if (address >= s.address && address - s.address <= s.fileSize && length <= s.fileSize - (address - s.address))
      return s.offset + (address - s.address);
  return std::nullopt;
}

// Tests against the size in memory, where fileOffsetOf uses the size in the file, so zero-filled
// space beyond the file's bytes counts as well. That suits addresses which are written to or run,
// not tables read from the file.
bool mapped(const std::vector<Segment>& loads, uint64_t address, uint64_t length) {
  for (const Segment& s : loads)
    if (address >= s.address && address - s.address <= s.memorySize && length <= s.memorySize - (address - s.address))
      return true;
  return false;
}

std::string number(uint64_t v) { return std::to_string(v); }

// The checks a loader's mapping of the file relies on; "" when they hold.
std::string mappingProblem(const Image& file) {
  // Has to come first: the header fields read below, and those readSymbols takes up to offset 61,
  // rely on these 64 bytes.
  if (file.size() < elf::kHeaderSize) return "too short for an ELF header (" + number(file.size()) + " bytes)";
  static constexpr unsigned char kMagic[4] = {0x7f, 'E', 'L', 'F'};
  for (int i = 0; i < 4; ++i)
    if (file.u8(static_cast<uint64_t>(i)) != kMagic[i]) return "invalid ELF header";
  if (file.u8(4) != elf::kClass64 || file.u8(5) != elf::kLittleEndian) return "not a 64-bit little-endian ELF file";
  if (file.u16(16) != elf::kSharedObject) return "not a shared object (ELF type " + number(file.u16(16)) + ")";

  const uint64_t phoff = file.u64(32);
  const uint16_t phentsize = file.u16(54), phnum = file.u16(56);
  if (phentsize != elf::kProgramHeaderSize) return "program header size " + number(phentsize) + ", not 56";
  if (phnum == 0) return "no program headers";
  if (!file.holdsRecords(phoff, phnum, elf::kProgramHeaderSize))
    return "program headers at offset " + number(phoff) + " lie outside the file";

  std::vector<Segment> loads;
  std::optional<Segment> dynamic;
  for (uint64_t i = 0; i < phnum; ++i) {
    const uint64_t p = phoff + i * elf::kProgramHeaderSize;
    const uint32_t type = file.u32(p);
    // The fields are file offset, virtual address, size in the file and size in memory. The
    // physical address at p + 24 is skipped.
    const Segment s{file.u64(p + 8), file.u64(p + 16), file.u64(p + 32), file.u64(p + 40)};
    const uint64_t align = file.u64(p + 48);
    const std::string which = "program header " + number(i + 1);
    if (type == elf::kLoad) {
      if (!file.holds(s.offset, s.fileSize)) return which + ": segment lies outside the file";
      if (s.fileSize > s.memorySize) return which + ": segment larger in the file than in memory";
      // Has to precede the overlap test, which adds the address and size of an accepted segment
      // and needs that sum not to wrap.
      if (s.address + s.memorySize < s.address) return which + ": segment wraps around the address space";
      // Files are mapped in whole pages, so offset and address must agree modulo the alignment:
      // 0x1000 and 0x3000 fit an alignment of 0x1000, 0x1010 and 0x3000 do not. The subtraction
      // may wrap without harm to the remainder, because the alignment is a power of two by then.
      if (align > 1 && ((align & (align - 1)) != 0 || (s.address - s.offset) % align != 0))
        return which + ": segment alignment " + number(align) + " does not fit its offset and address";
      // Accepted segments are in ascending order, so comparing with the last one covers them all.
      if (!loads.empty() && s.address < loads.back().address + loads.back().memorySize)
        return which + ": segments overlap or are out of order";
      loads.push_back(s);
    } else if (type == elf::kDynamicSegment) {
      if (!file.holds(s.offset, s.fileSize)) return which + ": dynamic table lies outside the file";
      dynamic = s;
    }
  }
  if (loads.empty()) return "no loadable segment";
  if (!dynamic) return "no dynamic table";
  const std::optional<uint64_t> table = fileOffsetOf(loads, dynamic->address, dynamic->fileSize);
  // A loader finds the table by address, while the loop below reads it by file offset; both must
  // lead to the same bytes.
  if (!table || *table != dynamic->offset) return "dynamic table lies outside its segment";

  // Every address the dynamic table gives must lie in a loaded segment, and
  // the tables the loader reads must lie in the file.
  struct Extent {
    uint64_t address = 0, length = 0;
    bool present = false;
  };
  std::vector<std::pair<int64_t, uint64_t>> entries;
  bool ended = false;
  // The table's range was tested against the file above, so these sums cannot wrap and each entry
  // read is inside the image. A remainder shorter than 16 bytes is not read.
  for (uint64_t d = dynamic->offset; d + elf::kDynamicSize <= dynamic->offset + dynamic->fileSize; d += elf::kDynamicSize) {
    const auto tag = static_cast<int64_t>(file.u64(d));
    if (tag == elf::kNull) {
      ended = true;
      break;
    }
    entries.push_back({tag, file.u64(d + 8)});
  }
  if (!ended) return "dynamic table has no end";
  // Gives the first entry with the tag, or nothing when the tag is absent, so an absent entry
  // stays distinct from one whose value is 0.
  const auto value = [&](int64_t tag) -> std::optional<uint64_t> {
    for (const auto& [t, v] : entries)
      if (t == tag) return v;
    return std::nullopt;
  };
  // A table that has an address but no size entry is tested for one byte. An absent table is left
  // as not present and is passed over.
  const auto sized = [&](int64_t tag, std::optional<uint64_t> length) {
    Extent e;
    if (const auto a = value(tag)) e = {*a, length.value_or(1), true};
    return e;
  };
  // Where the dynamic table gives no length, a fixed minimum is tested instead, such as one
  // 24-byte symbol for the symbol table.
  const std::pair<const char*, Extent> tables[] = {
      {"string table", sized(elf::kStrTab, value(elf::kStrSize))},
      {"symbol table", sized(elf::kSymTab, elf::kSymbolSize)},
      {"hash table", sized(elf::kHash, 8)},
      {"GNU hash table", sized(elf::kGnuHash, 16)},
      {"relocations", sized(elf::kRela, value(elf::kRelaSize))},
      {"PLT relocations", sized(elf::kJmpRel, value(elf::kPltRelSize))},
      {"symbol versions", sized(elf::kVerSym, 2)},
      {"version definitions", sized(elf::kVerDef, 20)},
      {"version needs", sized(elf::kVerNeed, 16)},
      {"initialisers", sized(elf::kInitArray, value(elf::kInitArraySize))},
      {"finalisers", sized(elf::kFiniArray, value(elf::kFiniArraySize))}};
  for (const auto& [name, e] : tables)
    if (e.present && !fileOffsetOf(loads, e.address, e.length))
      return std::string("dynamic table: ") + name + " lies outside the file's segments";
  // These are addresses of code to run, so being mapped is enough and one byte is tested.
  for (int64_t code : {elf::kInit, elf::kFini})
    if (const auto a = value(code); a && !mapped(loads, *a, 1))
      return "dynamic table: an initialiser lies outside the loaded segments";
  if (!value(elf::kStrTab) || !value(elf::kSymTab)) return "dynamic table: no string or symbol table";
  // Without a size entry the string table counts as empty, so any needed library or own name is
  // then refused.
  const uint64_t stringsSize = value(elf::kStrSize).value_or(0);
  for (const auto& [tag, v] : entries)
    if ((tag == elf::kNeeded || tag == elf::kSoName) && v >= stringsSize)
      return "dynamic table: a library name lies outside the string table";
  // Each relocation writes at an address that must be loaded.
  for (int64_t tag : {elf::kRela, elf::kJmpRel}) {
    const auto a = value(tag);
    if (!a) continue;
    const uint64_t length = value(tag == elf::kRela ? elf::kRelaSize : elf::kPltRelSize).value_or(0);
    // The dereference relies on the loop over `tables`, which has already returned if this table
    // is outside the file. A missing size counted as one byte there and counts as 0 here, so this
    // range is never the longer one.
    const uint64_t start = *fileOffsetOf(loads, *a, length);
    for (uint64_t r = start; r + elf::kRelocationSize <= start + length; r += elf::kRelocationSize)
      if (!mapped(loads, file.u64(r), 8)) return "a relocation writes outside the loaded segments";
  }
  return {};
}

// Goes through the section headers because they state the symbol table's size, which the dynamic
// table does not give directly. A library stripped of its section headers therefore fails here
// even if it could be loaded. The first dynamic symbol section decides the result.
std::optional<std::vector<DynamicSymbol>> readSymbols(const Image& file, std::string& why) {
  const uint64_t shoff = file.u64(40);
  const uint16_t shentsize = file.u16(58), shnum = file.u16(60);
  if (shnum == 0 || shentsize != elf::kSectionHeaderSize || !file.holdsRecords(shoff, shnum, elf::kSectionHeaderSize)) {
    why = "the section headers cannot be read, so neither can the export table";
    return std::nullopt;
  }
  const auto section = [&](uint64_t i) { return shoff + i * elf::kSectionHeaderSize; };
  for (uint64_t i = 0; i < shnum; ++i) {
    const uint64_t s = section(i);
    if (file.u32(s + 4) != elf::kSymbolTableSection) continue;
    const uint64_t offset = file.u64(s + 24), size = file.u64(s + 32), entsize = file.u64(s + 56);
    const uint32_t link = file.u32(s + 40);
    if (entsize != elf::kSymbolSize || !file.holds(offset, size)) {
      why = "the dynamic symbol table lies outside the file";
      return std::nullopt;
    }
    // The index is compared with shnum first, so that section(link) is read only within the
    // headers tested above.
    if (link >= shnum || file.u32(section(link) + 4) != elf::kStringTableSection) {
      why = "the dynamic symbol table has no string table";
      return std::nullopt;
    }
    const uint64_t stringsAt = file.u64(section(link) + 24), stringsSize = file.u64(section(link) + 32);
    if (!file.holds(stringsAt, stringsSize)) {
      why = "the dynamic string table lies outside the file";
      return std::nullopt;
    }
    std::vector<DynamicSymbol> symbols;
    // Entry 0 is the reserved null symbol. A table of 72 bytes yields entries 1 and 2, and an
    // empty one yields an empty list, which is not a failure.
    for (uint64_t k = 1; k < size / elf::kSymbolSize; ++k) {
      const uint64_t sym = offset + k * elf::kSymbolSize;
      const uint32_t nameAt = file.u32(sym);
      const unsigned info = file.u8(sym + 4), visibility = file.u8(sym + 5) & 3u;
      const uint16_t shndx = file.u16(sym + 6);
      // The upper four bits hold the binding and the lower four the type: 0x12 is a global symbol
      // (1) that is a function (2).
      const unsigned bind = info >> 4, type = info & 15u;
      if (bind == elf::kLocal || type == elf::kSectionSymbol || type == elf::kFileSymbol) continue;
      if (bind != elf::kGlobal && bind != elf::kWeak && bind != elf::kUnique) continue;
      // Hidden and internal symbols cannot be reached from other modules, so they are no part of
      // what the library offers.
      if (visibility != elf::kDefaultVisibility && visibility != elf::kProtectedVisibility) continue;
      if (shndx == elf::kAbsoluteSection) continue;
      if (nameAt >= stringsSize) {
        why = "symbol " + number(k) + ": its name lies outside the dynamic string table";
        return std::nullopt;
      }
      const auto* name = reinterpret_cast<const char*>(file.at(stringsAt + nameAt));
      std::size_t length = 0;
      // At least 1, since nameAt is below stringsSize. The scan stops at the end of the table, and
      // reaching it means that the name has no terminator.
      const uint64_t room = stringsSize - nameAt;
      while (length < room && name[length] != '\0') ++length;
      if (length == room) {
        why = "symbol " + number(k) + ": its name runs past the dynamic string table";
        return std::nullopt;
      }
      // Undefined symbols are kept too, with `defined` false, so a caller can see what the library
      // expects from outside.
      symbols.push_back({std::string(name, length), shndx != elf::kUndefinedSection, bind == elf::kWeak});
    }
    return symbols;
  }
  why = "no dynamic symbol table";
  return std::nullopt;
}

}  // namespace

std::optional<std::vector<DynamicSymbol>> dynamicSymbols(std::span<const unsigned char> image, std::string& why) {
  const Image file(image);
  // An empty text means that the mapping checks hold, and it stays empty when the symbols are
  // read, so `why` is set exactly when the result is missing.
  why = mappingProblem(file);
  if (!why.empty()) return std::nullopt;
  return readSymbols(file, why);
}

std::vector<DynamicSymbol> dynamicSymbolsOfFile(const std::string& path) {
  namespace fs = std::filesystem;
  constexpr uintmax_t kLargest = uintmax_t{1} << 30;  // far above any model library
  std::error_code ec;
  // The error_code overloads keep the filesystem library from throwing its own exception, so each
  // failure gets a message from here.
  const fs::file_status status = fs::status(path, ec);
  if (ec || !fs::exists(status)) throw std::runtime_error(path + ": no such file");
  if (fs::is_directory(status)) throw std::runtime_error(path + ": is a directory, not a library file");
  if (!fs::is_regular_file(status)) throw std::runtime_error(path + ": not a regular file");
  const uintmax_t size = fs::file_size(path, ec);
  if (ec) throw std::runtime_error(path + ": cannot read the file: " + ec.message());
  // Tested before the buffer is allocated, so an oversized file costs no memory.
  if (size > kLargest) throw std::runtime_error(path + ": " + std::to_string(size) + " bytes, too large for a library");
  std::vector<unsigned char> bytes(static_cast<std::size_t>(size));
  std::ifstream in(path, std::ios::binary);
  // A file that shrank after its size was taken gives a short read and ends here. An empty file
  // passes, and is then refused as too short for an ELF header.
  if (!in || !in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size())))
    throw std::runtime_error(path + ": cannot read the file");
  std::string why;
  auto symbols = dynamicSymbols(bytes, why);
  if (!symbols) throw std::runtime_error(path + ": " + why);
  return *symbols;
}

// A name defined more than once, for instance under several symbol versions, appears once in the
// set.
std::set<std::string> definedNames(const std::vector<DynamicSymbol>& symbols) {
  std::set<std::string> names;
  for (const DynamicSymbol& s : symbols)
    if (s.defined) names.insert(s.name);
  return names;
}

}  // namespace reformer::support
