#include "tools/exports.hpp"

#include "support/library.hpp"

#include <elf.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace reformer::check {

namespace {

template <typename T>
bool readAt(const std::vector<char>& file, std::size_t offset, T& out) {
  if (offset > file.size() || file.size() - offset < sizeof(T)) return false;
  std::memcpy(&out, file.data() + offset, sizeof(T));
  return true;
}

}  // namespace

std::optional<std::set<std::string>> dynamicExports(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  const std::vector<char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

  Elf64_Ehdr header;
  if (!readAt(file, 0, header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
      header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_shentsize != sizeof(Elf64_Shdr))
    return std::nullopt;

  std::vector<Elf64_Shdr> sections(header.e_shnum);
  for (std::size_t i = 0; i < sections.size(); ++i)
    if (!readAt(file, header.e_shoff + i * sizeof(Elf64_Shdr), sections[i])) return std::nullopt;

  for (const Elf64_Shdr& table : sections) {
    if (table.sh_type != SHT_DYNSYM) continue;
    if (table.sh_link >= sections.size() || table.sh_entsize != sizeof(Elf64_Sym)) return std::nullopt;
    const Elf64_Shdr& strings = sections[table.sh_link];
    std::set<std::string> names;
    for (std::size_t i = 1; i < table.sh_size / sizeof(Elf64_Sym); ++i) {
      Elf64_Sym symbol;
      if (!readAt(file, table.sh_offset + i * sizeof(Elf64_Sym), symbol)) return std::nullopt;
      const unsigned bind = ELF64_ST_BIND(symbol.st_info);
      const unsigned type = ELF64_ST_TYPE(symbol.st_info);
      const unsigned visibility = ELF64_ST_VISIBILITY(symbol.st_other);
      if (symbol.st_shndx == SHN_UNDEF || type == STT_SECTION || type == STT_FILE) continue;
      if (bind != STB_GLOBAL && bind != STB_WEAK && bind != STB_GNU_UNIQUE) continue;
      if (visibility != STV_DEFAULT && visibility != STV_PROTECTED) continue;
      if (symbol.st_name >= strings.sh_size) return std::nullopt;
      const char* name = file.data() + strings.sh_offset + symbol.st_name;
      names.insert(std::string(name, strnlen(name, strings.sh_size - symbol.st_name)));
    }
    return names;
  }
  return std::set<std::string>{};  // no dynamic symbols at all
}

std::string exportMismatch(const std::string& path, const std::set<std::string>& exports) {
  std::string missing, extra;
  for (std::string_view name : support::kEntryPoints)
    if (!exports.count(std::string(name))) missing += (missing.empty() ? "" : ", ") + std::string(name);
  for (const std::string& name : exports) {
    bool expected = false;
    for (std::string_view e : support::kEntryPoints) expected = expected || name == e;
    if (!expected) extra += (extra.empty() ? "" : ", ") + name;
  }
  if (missing.empty() && extra.empty()) return {};
  std::string message = path + ":";
  if (!missing.empty()) message += " missing entry point" + std::string(missing.find(',') != std::string::npos ? "s " : " ") + missing;
  if (!missing.empty() && !extra.empty()) message += ";";
  if (!extra.empty()) message += " unexpected export" + std::string(extra.find(',') != std::string::npos ? "s " : " ") + extra;
  return message;
}

}  // namespace reformer::check
