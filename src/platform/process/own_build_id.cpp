#include "platform/process/own_build_id.hpp"

#include <cstdint>
#include <cstring>
#include <string>

#include <elf.h>
#include <link.h>

namespace brindlemoor::platform {
namespace {

// The notes of one loaded segment, each a header, its name and its
// description, both padded to four bytes.
std::string build_id_in_notes(const unsigned char* notes, std::size_t size) {
  constexpr auto padded = [](std::size_t length) { return (length + 3) & ~std::size_t{3}; };
  std::size_t at = 0;
  while (at + sizeof(ElfW(Nhdr)) <= size) {
    ElfW(Nhdr) header;
    std::memcpy(&header, notes + at, sizeof(header));
    const std::size_t name_at = at + sizeof(header);
    const std::size_t description_at = name_at + padded(header.n_namesz);
    const std::size_t next = description_at + padded(header.n_descsz);
    if (next > size) break;
    if (header.n_type == NT_GNU_BUILD_ID && header.n_namesz == 4 && std::memcmp(notes + name_at, "GNU", 4) == 0) {
      static constexpr char digits[] = "0123456789abcdef";
      std::string id;
      for (std::size_t i = 0; i < header.n_descsz; ++i) {
        const unsigned char byte = notes[description_at + i];
        id += digits[byte >> 4];
        id += digits[byte & 0xF];
      }
      return id;
    }
    at = next;
  }
  return {};
}

// The first object the loader lists is the executable itself.
int read_executable_build_id(struct dl_phdr_info* info, std::size_t, void* found) {
  auto& id = *static_cast<std::string*>(found);
  for (ElfW(Half) i = 0; i < info->dlpi_phnum && id.empty(); ++i) {
    const ElfW(Phdr)& segment = info->dlpi_phdr[i];
    if (segment.p_type != PT_NOTE) continue;
    id = build_id_in_notes(reinterpret_cast<const unsigned char*>(info->dlpi_addr + segment.p_vaddr), segment.p_memsz);
  }
  return 1;
}

}  // namespace

std::string_view own_build_id() {
  static const std::string id = [] {
    std::string found;
    dl_iterate_phdr(read_executable_build_id, &found);
    return found;
  }();
  return id;
}

}  // namespace brindlemoor::platform
