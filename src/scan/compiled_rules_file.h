#pragma once
// Where the scanner puts the rules it compiled for a run: a name of our temporary-file scheme
// in a folder the scanner can be given, removed when the run is done with it (a run ended
// by a crash leaves it to the stale-file clean-up, as any temporary of ours).

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "platform/file_hold.h"
#include "platform/paths.h"

namespace qvr {

class CompiledRulesFile {
  public:
    // A free name in the first of `folders` whose path the scanner can take as compiled
    // rules (no ':' it would read as a namespace); nothing when none can. Removes the stale
    // temporaries of ours in the folder chosen.
    static std::optional<CompiledRulesFile> choose(std::initializer_list<std::string_view> folders,
                                                   PathStyle style = native_path_style());

    // The system's folder for temporary files (UTF-8), or empty.
    static std::string system_temp_folder();

    CompiledRulesFile(CompiledRulesFile&& other) noexcept;
    CompiledRulesFile& operator=(CompiledRulesFile&& other) noexcept;
    CompiledRulesFile(const CompiledRulesFile&) = delete;
    ~CompiledRulesFile();  // removes the file, if the scanner made it

    const std::string& path() const { return path_; }

    // Once the scanner has written it: held as ours, so no other process's clean-up takes
    // it for abandoned during a long run.
    void hold();

  private:
    explicit CompiledRulesFile(std::string path) : path_(std::move(path)) {}
    void remove() noexcept;
    std::string path_;
    std::optional<FileHold> hold_;
};

}  // namespace qvr
