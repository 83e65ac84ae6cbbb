#pragma once
// A file of the process's own for data too large to keep in memory (a flood's console text,
// its matches): in the system's temporary folder, open to this user only, and gone when
// closed, also when the program is killed (POSIX: unlinked as soon as it is made; Windows:
// deleted on close). Written at its end by one thread; read at any offset written, by any
// thread, at the same time. Each backend (posix/, win32/) implements it in scratch_file.cpp;
// the interface lets a test stand a disk of its own in (one that refuses, or is slow).

#include <cstddef>
#include <cstdint>
#include <memory>

namespace qvr {

class ScratchFile {
  public:
    // The system's; nothing when no such file can be made (no temporary folder, no space
    // for a name).
    static std::unique_ptr<ScratchFile> create();

    virtual ~ScratchFile() = default;
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    // Writes `size` bytes at `offset`, which is at most the size written so far; false when
    // the disk refused them (full, gone).
    virtual bool write(std::uint64_t offset, const char* data, std::size_t size) = 0;
    // Reads `size` bytes at `offset`, all of them written before; false on a failed read.
    virtual bool read(std::uint64_t offset, char* out, std::size_t size) const = 0;

  protected:
    ScratchFile() = default;
};

}  // namespace qvr
