#pragma once
// The selected hit's evidence beside the table: the rule's namespace, tags and metadata,
// the matched patterns (offset in hex and decimal, the data as escaped text and in hex),
// the file's size, time and three digests, each with a copy button. Every text is plain
// text (no markup from a rule reaches it), names written as the console writes them; a
// reference or url is opened only by its own button, and only when it is http or https.

#include <QString>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <string>

#include "ui/results/hit_evidence_source.h"
#include "ui/results/hit_store.h"

class QFormLayout;
class QLabel;
class QPlainTextEdit;

namespace qvr {

// Whether `text` is an http or https URL with a host: the only kind a button opens.
bool openable_url(const QString& text);

// The matched patterns as shown: per match its identifier, offset in hex and decimal, the
// escaped data, and a hex view of its first bytes.
std::string patterns_text(const RuleHit& rule);

class HitDetails final : public QWidget {
    Q_OBJECT

  public:
    explicit HitDetails(QWidget* parent = nullptr);

    // Shows one hit; `evidence` may be null (not there yet).
    void show_hit(const HitView& hit, const HitEvidence* evidence);
    // Nothing selected, or `count` hits at once.
    void show_none(int count = 0);

    // Seams for tests: where copied text and opened links go.
    std::function<void(const QString&)> copy_text;
    std::function<void(const QUrl&)> open_url;

  private:
    QLabel* value_label(const QString& object_name, bool wrap);
    void add_row(const QString& label, const QString& value, const QString& object_name,
                 bool wrap = false);
    void add_copy_row(const QString& label, const QString& value, const QString& object_name);
    void clear_rows();

    QLabel* heading_ = nullptr;
    QFormLayout* form_ = nullptr;
    QLabel* patterns_title_ = nullptr;
    QPlainTextEdit* patterns_ = nullptr;
};

}  // namespace qvr
