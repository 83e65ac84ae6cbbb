#pragma once
// What a hit's file is, for a ticket, a block list or a lookup: its size, its last
// modification and its MD5, SHA-1 and SHA-256, all from one read of the file as it was
// opened. Digests from the system's maintained implementations (OpenSSL's libcrypto,
// Windows' CNG).

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>

namespace qvr {

struct FileFacts {
    std::uint64_t size = 0;  // the bytes read, which the digests cover
    std::string modified;    // UTC, ISO 8601: "2026-12-15T05:13:58Z"
    std::string md5;
    std::string sha1;
    std::string sha256;
    bool operator==(const FileFacts&) const = default;
};

// The facts, or why they could not be read.
struct FileEvidence {
    std::optional<FileFacts> facts;
    std::string error;  // set when there are no facts: "no such file", "not a regular file", ...
    bool operator==(const FileEvidence&) const = default;
};

// Reads `path` (UTF-8) once, in pieces. A FIFO, a device or a folder is never read (nor
// waited on); a file that changes while it is read gives an error rather than digests of
// bytes that were never its content at one time; a stop requested ends the read within one
// piece (a fraction of a millisecond) with the error "stopped".
FileEvidence read_file_evidence(const std::string& path, std::stop_token stop = {});

// Seconds since 1970-01-01 UTC as ISO 8601 in UTC: "2026-12-15T05:13:58Z". No time zone
// or locale is consulted.
std::string utc_iso8601(std::int64_t seconds);

}  // namespace qvr
