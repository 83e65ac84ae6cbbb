#pragma once
// The left panel's "Options" part: the scan options, folded away under one toggle until a
// hunter wants them, with a count of those set on the toggle.

#include <QWidget>
#include <cstdint>
#include <optional>
#include <string>

#include "scan/scan_options.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QSpinBox;
class QToolButton;

namespace qvr {

class OptionsPanel : public QWidget {
    Q_OBJECT

  public:
    explicit OptionsPanel(QWidget* parent = nullptr);

    void set_options(const ScanOptions& options);
    // What the fields hold; a variable line that can't be read is left out of it (see
    // input_problem, which Start asks first).
    ScanOptions options() const;
    // Why a field can't be read as it stands (a variable line that is no NAME=VALUE), or
    // nothing.
    std::optional<std::string> input_problem() const;

    bool expanded() const;
    void set_expanded(bool expanded);

  private:
    void update_toggle();

    QToolButton* toggle_ = nullptr;
    QWidget* body_ = nullptr;
    QPlainTextEdit* txt_exclusions_ = nullptr;
    QSpinBox* spin_skip_larger_ = nullptr;  // MiB; 0 is off
    QSpinBox* spin_timeout_ = nullptr;      // seconds; 0 is off
    QSpinBox* spin_threads_ = nullptr;      // 0 is yr's own choice
    QSpinBox* spin_cpu_limit_ = nullptr;    // percent; 0 is off
    QCheckBox* chk_path_as_namespace_ = nullptr;
    QPlainTextEdit* txt_defines_ = nullptr;
    QCheckBox* chk_ignore_invalid_rules_ = nullptr;
    QLineEdit* txt_disabled_warnings_ = nullptr;
    QCheckBox* chk_relaxed_re_syntax_ = nullptr;
    // A size read from the settings that is no whole number of MiB: kept as it was while
    // the field still shows it rounded up.
    std::optional<std::uint64_t> loaded_skip_bytes_;
};

}  // namespace qvr
