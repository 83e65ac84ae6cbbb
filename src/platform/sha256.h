#pragma once
// SHA-256 digests from the operating system's maintained implementation: OpenSSL's
// libcrypto on POSIX systems, Windows' CNG (BCrypt) on Windows.

#include <optional>
#include <string>
#include <string_view>

namespace qvr {

// 64 lower-case hexadecimal digits.
std::string sha256_hex(std::string_view bytes);

// The digest of a file's bytes, read in blocks (the file is never held whole); nothing
// when the file can't be opened or read. `path` is UTF-8.
std::optional<std::string> file_sha256(const std::string& path);

}  // namespace qvr
