#pragma once
// Where the scanner puts the rules it compiled for a run: a file in a private folder made
// new for the run (see private_folder.h), so that no other user, and no other instance of
// this program in another PID namespace, can create, replace or share it; removed with its
// folder when the run is done with it (a run ended by a crash leaves both to the
// stale-file clean-up, as any temporary of ours).

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "platform/file_hold.h"
#include "platform/paths.h"

namespace qvr {

class CompiledRulesFile {
  public:
    // A new private folder, with a random part in its name, in the first of `folders`
    // where one can be made and whose path the scanner can take as compiled rules (no ':'
    // it would read as a namespace), and the compiled rules' path inside it; nothing when
    // none can. Removes the stale temporaries of ours in the folder chosen.
    static std::optional<CompiledRulesFile> choose(std::initializer_list<std::string_view> folders,
                                                   PathStyle style = native_path_style());

    // The system's folder for temporary files (UTF-8), or empty.
    static std::string system_temp_folder();

    CompiledRulesFile(CompiledRulesFile&& other) noexcept;
    CompiledRulesFile& operator=(CompiledRulesFile&& other) noexcept;
    CompiledRulesFile(const CompiledRulesFile&) = delete;
    ~CompiledRulesFile();  // removes the file, if the scanner made it, and the folder

    const std::string& path() const { return path_; }
    const std::string& folder() const { return folder_; }

    // Once the scanner has written it: held as ours, so no other process's clean-up takes
    // it for abandoned during a long run, and its digest taken.
    void hold();

    // Whether the file is still what the compile wrote (the digest hold() took); false
    // when it can't be read, or was never held.
    bool unchanged() const;

  private:
    CompiledRulesFile(std::string folder, std::string path)
        : folder_(std::move(folder)), path_(std::move(path)) {}
    void remove() noexcept;
    std::string folder_;
    std::string path_;
    std::optional<FileHold> hold_;
    std::optional<std::string> digest_;
};

}  // namespace qvr
