#pragma once
// SHA-256 digests from the operating system's maintained implementation: OpenSSL's
// libcrypto on POSIX systems, Windows' CNG (BCrypt) on Windows.

#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace qvr {

// 64 lower-case hexadecimal digits.
std::string sha256_hex(std::string_view bytes);

// The digest of a regular file's bytes, read in pieces (the file is never held whole);
// nothing when the file can't be opened or read, when it is no regular file once open (a
// FIFO, a device, a folder: never waited on), or when `stop` is requested before the last
// piece, which it then returns within one piece. `path` is UTF-8; a link is followed.
std::optional<std::string> file_sha256(const std::string& path, std::stop_token stop = {});

}  // namespace qvr
