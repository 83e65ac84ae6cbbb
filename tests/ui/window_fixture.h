#pragma once
// A real window for the controls and actions tests: its settings in a throw-away folder,
// every dialog answered in advance and recorded, the folder opener recorded.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QStringList>
#include <QTest>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "deadline.h"
#include "gui_test_util.h"
#include "temp_dir.h"
#include "ui/dialogs.h"
#include "ui/qvr_gui.h"

namespace qvr::test {

struct DialogCall {
    QString kind;  // "open", "folder", "save", "warning", "information", "question"
    QWidget* parent = nullptr;
    QString title;
    QString dir;     // the starting folder or suggested name; a question's accept button
    QString filter;  // file dialogs
    QString text;    // message boxes
};

// What the fake dialogs were asked, and the answers they give, oldest first.
struct DialogLog {
    std::vector<DialogCall> calls;
    std::deque<QString> answers;  // an empty answer is a cancelled dialog

    QString next_answer() {
        if (answers.empty()) return {};
        QString a = answers.front();
        answers.pop_front();
        return a;
    }
};

class FakeDialogs final : public DialogProvider {
  public:
    explicit FakeDialogs(std::shared_ptr<DialogLog> log) : log_(std::move(log)) {}

    QString get_open_file_name(QWidget* parent, const QString& title, const QString& dir,
                               const QString& filter) override {
        log_->calls.push_back({"open", parent, title, dir, filter, {}});
        return log_->next_answer();
    }
    QString get_existing_directory(QWidget* parent, const QString& title,
                                   const QString& dir) override {
        log_->calls.push_back({"folder", parent, title, dir, {}, {}});
        return log_->next_answer();
    }
    QString get_save_file_name(QWidget* parent, const QString& title, const QString& dir) override {
        log_->calls.push_back({"save", parent, title, dir, {}, {}});
        return log_->next_answer();
    }
    void warning(QWidget* parent, const QString& title, const QString& text) override {
        log_->calls.push_back({"warning", parent, title, {}, {}, text});
    }
    void information(QWidget* parent, const QString& title, const QString& text) override {
        log_->calls.push_back({"information", parent, title, {}, {}, text});
    }
    // A non-empty answer takes `accept`.
    bool question(QWidget* parent, const QString& title, const QString& text,
                  const QString& accept) override {
        log_->calls.push_back({"question", parent, title, accept, {}, text});
        return !log_->next_answer().isEmpty();
    }

  private:
    std::shared_ptr<DialogLog> log_;
};

// Runs workers only once released, to hold a job before it starts its first scanner. Must
// be released before the window goes, which waits for its worker.
class HeldLauncher {
  public:
    QVRGui::ThreadLauncher launcher() {
        return [gate = gate_](std::function<void()> work) {
            return std::thread([gate, work = std::move(work)] {
                gate.wait();
                work();
            });
        };
    }
    void release() {
        if (released_) return;
        released_ = true;
        release_.set_value();
    }
    ~HeldLauncher() { release(); }

  private:
    std::promise<void> release_;
    std::shared_future<void> gate_ = release_.get_future().share();
    bool released_ = false;
};

inline std::thread plain_launch(std::function<void()> work) {
    return ScanWorker::plain_launch(std::move(work));
}

inline QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

class WindowFixture : public ::testing::Test {
  protected:
    TempDir dir;  // application folder and settings file
    std::shared_ptr<DialogLog> dialogs = std::make_shared<DialogLog>();
    std::vector<QString> opened;  // folders handed to the opener
    bool opener_works = true;     // what the opener answers
    std::unique_ptr<QVRGui> w;

    std::string settings_path() const { return dir.file("qvr_yara_x_config.json"); }

    void SetUp() override {
        w = std::make_unique<QVRGui>(dir.str(), settings_path());
        w->set_dialogs(std::make_unique<FakeDialogs>(dialogs));
        w->set_folder_opener([this](const QString& folder) {
            opened.push_back(folder);
            return opener_works;
        });
        w->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    }

    void TearDown() override {
        // A job still running would outlive the test's folders: end it and see it done.
        if (w && w->lbl_status->text() != QStringLiteral("Ready")) {
            if (w->btn_stop->isEnabled()) w->stop_job();
            wait_ready();
        }
        w.reset();
    }

    QPushButton* button(const char* name) const {
        auto* b = w->findChild<QPushButton*>(QString::fromLatin1(name));
        EXPECT_NE(b, nullptr) << name;
        return b;
    }
    static void click(QPushButton* b) { QTest::mouseClick(b, Qt::LeftButton); }

    void set_inputs(const std::string& yr, const std::string& yara,
                    const std::vector<std::string>& targets, const std::string& out) {
        w->txt_yr_path->setText(qs(yr));
        w->txt_yara->setText(qs(yara));
        w->targets_listbox->clear();
        for (const auto& t : targets) w->targets_listbox->addItem(qs(t));
        w->txt_output->setText(qs(out));
    }

    QString console_text() const { return w->console->whole_text(); }
    QStringList console_lines() const { return console_text().split(QLatin1Char('\n')); }
    bool console_has(const QString& text) const { return console_text().contains(text); }

    bool wait_ready() {
        return QTest::qWaitFor([&] { return w->lbl_status->text() == QStringLiteral("Ready"); },
                               kPromptMs);
    }
};

}  // namespace qvr::test
