/*
 * Judges each file met on a walk and writes those that pass to a list. The exclusions are compiled
 * once, at construction; a listed target then takes begin_list, judge per file and end_list, in
 * that order. The open stream links them: while it is closed, judge still gives verdicts but
 * records nothing.
 */
#include "scan/scan_selection.h"

#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "base/utf8.h"
#include "platform/fs_path.h"

namespace qvr {

bool can_be_listed(std::string_view path) {
    // yr splits the list at LF and drops a CR before it; a line is read as UTF-8.
    return !path.empty() && path.find('\n') == std::string_view::npos && !path.ends_with('\r') &&
           is_valid_utf8(path);
}

ScanSelection::ScanSelection(const ScanOptions& options, PathStyle style)
    : skip_larger_(options.skip_larger), style_(style) {
    std::string error;
    std::optional<ExclusionSet> set = compile_exclusions(options.exclusions, style, error);
    if (!set) throw std::invalid_argument(error);
    exclusions_ = std::move(*set);
}

void ScanSelection::begin_list(const std::string& list_path) {
    alone_.clear();
    listed_ = 0;
    list_path_ = list_path;
    // close() on a stream that isn't open sets failbit; clear() drops that, and any failure left
    // by an earlier list.
    list_.close();
    list_.clear();
    list_.open(to_fs_path(list_path), std::ios::binary | std::ios::trunc);
    if (!list_)
        throw std::system_error(std::make_error_code(std::errc::io_error),
                                "can't write the scan list " + list_path);
    list_identity_ = file_identity(list_path);
}

std::string_view ScanSelection::file_name_of_list() const {
    const std::size_t cut = list_path_.find_last_of(style_ == PathStyle::windows ? "\\/" : "/");
    return cut == std::string::npos ? std::string_view(list_path_)
                                    : std::string_view(list_path_).substr(cut + 1);
}

void ScanSelection::end_list() {
    // Buffered lines may fail only when flushed, so the state is read after it; closing before the
    // throw leaves no failed list open.
    list_.flush();
    const bool written = static_cast<bool>(list_);
    list_.close();
    if (!written)
        throw std::system_error(std::make_error_code(std::errc::io_error),
                                "can't write the scan list " + list_path_);
}

FileVerdict ScanSelection::judge(const std::string& path, const std::string& relative) {
    // The name test comes first as a cheap filter; a namesake in another folder passes it but has
    // another identity.
    if (list_.is_open() && list_identity_ && path.ends_with(file_name_of_list()) &&
        file_identity(path) == list_identity_)
        return FileVerdict::ignored;
    if (!exclusions_.empty() && exclusions_.excludes(relative, path)) return FileVerdict::excluded;
    // With a limit of 1000, a file of 1000 bytes is counted and one of 1001 is skipped.
    if (skip_larger_) {
        std::error_code error;
        const std::uintmax_t size = std::filesystem::file_size(to_fs_path(path), error);
        // As yr's filter: larger than the limit; a size that can't be had is the scanner's
        // to report.
        if (!error && size > *skip_larger_) return FileVerdict::skipped;
    }
    if (list_.is_open()) {
        if (can_be_listed(path)) {
            list_ << path << '\n';
            ++listed_;
        } else {
            alone_.push_back(path);
        }
    }
    return FileVerdict::counted;
}

}  // namespace qvr
