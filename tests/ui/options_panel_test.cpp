// The left panel's Options part: what it shows is what it gives back, folded until asked
// for, and a variable line it can't read is said before Start.

#include "ui/options_panel.h"

#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <QSpinBox>
#include <QToolButton>

namespace qvr {
namespace {

ScanOptions every_option() {
    ScanOptions o;
    o.exclusions = {"**/dist-packages/**", "*.iso"};
    o.skip_larger = 50ull * 1024 * 1024;
    o.timeout_seconds = 600;
    o.threads = 4;
    o.cpu_limit = 50;
    o.path_as_namespace = true;
    o.defines = {{"filename", ExternalVariable::Type::text, "a \"b\" = c"},
                 {"n", ExternalVariable::Type::integer, "-3"},
                 {"x", ExternalVariable::Type::number, "0.5"},
                 {"on", ExternalVariable::Type::boolean, "true"}};
    o.ignore_invalid_rules = true;
    o.disabled_warnings = {"slow_pattern", "invariant_expr"};
    o.relaxed_re_syntax = true;
    return o;
}

TEST(OptionsPanel, WhatItShowsIsWhatItGivesBack) {
    OptionsPanel panel;
    EXPECT_EQ(panel.options(), ScanOptions{});
    EXPECT_FALSE(panel.expanded());
    auto* toggle = panel.findChild<QToolButton*>(QStringLiteral("btn_options"));
    ASSERT_NE(toggle, nullptr);
    EXPECT_EQ(toggle->text(), QStringLiteral("Options"));

    panel.set_options(every_option());
    EXPECT_EQ(panel.options(), every_option());
    EXPECT_EQ(toggle->text(), QStringLiteral("Options (10 set)"));
    EXPECT_FALSE(panel.input_problem());

    // A size from the settings that is no whole number of MB stays as it was, until changed.
    ScanOptions odd;
    odd.skip_larger = 1000;
    panel.set_options(odd);
    EXPECT_EQ(panel.options().skip_larger, 1000u);
    auto* size = panel.findChild<QSpinBox*>(QStringLiteral("spin_skip_larger"));
    size->setValue(2);
    EXPECT_EQ(panel.options().skip_larger, 2u * 1024 * 1024);
    size->setValue(0);
    EXPECT_FALSE(panel.options().skip_larger);
}

TEST(OptionsPanel, AVariableLineThatCantBeReadIsNamed) {
    OptionsPanel panel;
    panel.findChild<QPlainTextEdit*>(QStringLiteral("txt_defines"))
        ->setPlainText(QStringLiteral("ok=1\n\nfilename=a.exe\n"));
    const auto problem = panel.input_problem();
    ASSERT_TRUE(problem);
    EXPECT_EQ(problem->rfind("Variables, line 2: -d/--define filename: 'a.exe' is no value", 0), 0u)
        << *problem;
    ASSERT_EQ(panel.options().defines.size(), 1u);
}

}  // namespace
}  // namespace qvr
