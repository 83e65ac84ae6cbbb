/*
 * Hashes one open file three ways in a single pass and hands back either the complete facts or a
 * short reason. The file is stamped through the same open object before the first read and after
 * the last, and the facts are built only when both stamps agree with each other and with the byte
 * count. Failures to open or read end as error texts, so the caller tests the optional.
 */
#include "platform/file_evidence.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <vector>

#include "platform/digest_engine.h"
#include "platform/regular_file.h"

namespace qvr {

namespace {

// Between two pieces a stop is seen: well under a millisecond of hashing each.
constexpr std::size_t kPieceBytes = 256 * 1024;

const char* failure_text(detail::RegularFile::Failure failure) {
    using Failure = detail::RegularFile::Failure;
    switch (failure) {
        case Failure::missing:
            return "no such file";
        case Failure::denied:
            return "permission denied";
        case Failure::not_regular:
            return "not a regular file";
        case Failure::other:
            break;
    }
    // Reached for `other` and for a value outside the enumerators, so a text is always returned.
    return "could not be opened";
}

FileEvidence failed(std::string why) {
    return FileEvidence{std::nullopt, std::move(why)};
}

}  // namespace

std::string utc_iso8601(std::int64_t seconds) {
    using namespace std::chrono;
    const sys_seconds when{std::chrono::seconds(seconds)};
    // Floor rounds towards the past, so the time of day stays non-negative before 1970: -1 gives
    // 1969-12-31 and 23:59:59.
    const sys_days day = floor<days>(when);
    const year_month_day date{day};
    const hh_mm_ss time{when - day};
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ",
                  static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                  static_cast<unsigned>(date.day()), static_cast<int>(time.hours().count()),
                  static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()));
    return text;
}

FileEvidence read_file_evidence(const std::string& path, std::stop_token stop) {
    // A name holding NUL would open another file.
    if (path.find('\0') != std::string::npos) return failed("no such file");
    try {
        detail::RegularFile::Failure failure{};
        std::optional<detail::RegularFile> file = detail::RegularFile::open(path, &failure);
        if (!file) return failed(failure_text(failure));
        const std::optional<detail::RegularFile::Stamp> before = file->stamp();
        if (!before) return failed("could not be read");
        detail::Digest md5(detail::DigestKind::md5);
        detail::Digest sha1(detail::DigestKind::sha1);
        detail::Digest sha256(detail::DigestKind::sha256);
        std::vector<char> block(kPieceBytes);
        std::uint64_t size = 0;
        for (;;) {
            if (stop.stop_requested()) return failed("stopped");
            const std::optional<std::size_t> got = file->read(block.data(), block.size());
            if (!got) return failed("could not be read");
            // Zero bytes means the end. An empty file arrives here at once and still gets facts,
            // with size 0 and the digests of no input.
            if (*got == 0) break;
            // Only the bytes just read are hashed: after a short read the rest of the block is
            // stale.
            md5.update(block.data(), *got);
            sha1.update(block.data(), *got);
            sha256.update(block.data(), *got);
            size += *got;
        }
        // Bytes read that are not the file's size, or a new modification time: it was
        // written meanwhile, and the digests may mix two versions.
        const std::optional<detail::RegularFile::Stamp> after = file->stamp();
        // `after` is tested first because the other tests dereference it. If both stamps say 1000
        // bytes but only 900 were read, the last test refuses the file.
        if (!after || *after != *before || size != after->size)
            return failed("changed while it was read");
        return FileEvidence{FileFacts{size, utc_iso8601(after->modified), md5.finish_hex(),
                                      sha1.finish_hex(), sha256.finish_hex()},
                            {}};
    } catch (const std::exception&) {
        return failed("could not be read");  // no memory for the block, or no hash
    }
}

}  // namespace qvr
