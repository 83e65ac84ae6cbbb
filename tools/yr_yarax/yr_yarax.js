#!/usr/bin/env node
// yr_yarax: the YARA-X scanner's command line `yr scan --recursive RULES TARGET`, answered
// by the real YARA-X engine through its Node.js binding (@litko/yara-x-linux-x64-gnu), so
// the tests see the engine's own compiler reports and yr's own error lines.
//
// What it does, in yr's order and wording (YARA-X cli/src/commands/scan.rs, walk.rs, main.rs):
//   - a TARGET that is a file: "error: can't use '--recursive' when <TARGET_PATH> is a file",
//     exit 1;
//   - compiles RULES, a file, or every *.yar / *.yara file below a folder; the engine's
//     warnings, then its errors, go to standard error with the rule file's path as origin
//     (" --> rules/x.yar:1:19"); after an error "error: N error(s) found", exit 1;
//   - walks TARGET recursively (symbolic links are not followed) and prints "RULE PATH" on
//     standard output for each matching rule of each file, PATH under the canonical TARGET;
//   - a TARGET that can't be opened: "error: can't open `TARGET`: <reason>", exit 0;
//     a file that can't be opened: "error: scanning "PATH": can not open `PATH`: <reason>",
//     and the walk goes on.
// `yr_yarax --version` prints one line naming the engine package and its version.
// Reasons read as Rust prints an operating-system error: "Permission denied (os error 13)".
// Files are taken one at a time in name order; yr scans several at once, in no set order.
'use strict';

const fs = require('fs');
const path = require('path');

// Rust's wording of the operating-system errors a scan meets, by Node's error code.
const OS_ERRORS = {
  EPERM: 'Operation not permitted',
  ENOENT: 'No such file or directory',
  EIO: 'Input/output error',
  EACCES: 'Permission denied',
  EBUSY: 'Device or resource busy',
  ENOTDIR: 'Not a directory',
  EISDIR: 'Is a directory',
  EMFILE: 'Too many open files',
  ENAMETOOLONG: 'File name too long',
  ELOOP: 'Too many levels of symbolic links',
};

function reason(err) {
  const text = OS_ERRORS[err.code];
  if (text && typeof err.errno === 'number') return `${text} (os error ${Math.abs(err.errno)})`;
  return err.message;
}

// Rust's {:?} of a path: quoted, with quotes, backslashes and control characters escaped.
function debugPath(p) {
  const escaped = p.replace(/[\\"\u0000-\u001f\u007f]/g, (c) => {
    switch (c) {
      case '\\': return '\\\\';
      case '"': return '\\"';
      case '\n': return '\\n';
      case '\r': return '\\r';
      case '\t': return '\\t';
      default: return `\\u{${c.charCodeAt(0).toString(16)}}`;
    }
  });
  return `"${escaped}"`;
}

// Written at once, so standard output and standard error keep their order in one pipe.
function out(text) { fs.writeSync(1, text + '\n'); }
function err(text) { fs.writeSync(2, text + '\n'); }

// Regular files below `dir`, depth first in name order; an unreadable folder is reported
// and skipped, as yr's walk does.
function* walk(dir, onError) {
  let entries;
  try {
    entries = fs.readdirSync(dir, { withFileTypes: true });
  } catch (e) {
    onError(`IO error for operation on ${dir}: ${reason(e)}`);
    return;
  }
  entries.sort((a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0));
  for (const entry of entries) {
    const full = path.join(dir, entry.name);
    if (entry.isDirectory()) yield* walk(full, onError);
    else if (entry.isFile()) yield full;
  }
}

function ruleFiles(rulesPath) {
  let stat;
  try {
    stat = fs.statSync(rulesPath);
  } catch (e) {
    throw new Error(`can't open \`${rulesPath}\`: ${reason(e)}`);
  }
  if (!stat.isDirectory()) return [rulesPath];
  const files = [];
  for (const file of walk(fs.realpathSync(rulesPath), (text) => { throw new Error(text); })) {
    if (file.endsWith('.yar') || file.endsWith('.yara')) files.push(file);
  }
  return files;
}

// The binding names every source "line"; yr names the rule file.
function withOrigin(report, origin) {
  return report.replace(/^(\s*--> )line:/gm, `$1${origin}:`);
}

// Compiles every rule file into one rule set, as yr does; returns null after printing the
// engine's errors.
function compile(yarax, rulesPath) {
  const files = ruleFiles(rulesPath);
  const compiler = yarax.create();
  const warnings = [];
  const errors = [];
  for (const file of files) {
    let source;
    try {
      source = fs.readFileSync(file, 'utf8');
    } catch (e) {
      throw new Error(`can not read \`${file}\`: ${reason(e)}`);
    }
    if (errors.length === 0) {
      const before = compiler.getWarnings().length;
      try {
        compiler.addRuleSource(source);
        for (const w of compiler.getWarnings().slice(before)) warnings.push(withOrigin(w.message, file));
        continue;
      } catch (e) {
        // The engine gives only the first error, and keeps the source that failed: its
        // own check of this file gives every error and warning of it.
        const checked = yarax.validate(source);
        for (const w of checked.warnings) warnings.push(withOrigin(w.message, file));
        if (checked.errors.length === 0) {
          errors.push(withOrigin(e.message.replace(/^Compilation error \([^)]*\): /, ''), file));
        }
        for (const x of checked.errors) errors.push(withOrigin(x.message, file));
        continue;
      }
    }
    const checked = yarax.validate(source);
    for (const w of checked.warnings) warnings.push(withOrigin(w.message, file));
    for (const x of checked.errors) errors.push(withOrigin(x.message, file));
  }
  for (const w of warnings) err(w);
  for (const x of errors) err(x);
  if (errors.length > 0) throw new Error(`${errors.length} error(s) found`);
  return compiler;
}

function scanFile(rules, file) {
  // Opened first, so a file that can't be read gets yr's own line and its reason.
  try {
    fs.closeSync(fs.openSync(file, 'r'));
  } catch (e) {
    err(`error: scanning ${debugPath(file)}: can not open \`${file}\`: ${reason(e)}`);
    return;
  }
  let matches;
  try {
    matches = rules.scanFile(file);
  } catch (e) {
    err(`error: scanning ${debugPath(file)}: ${e.message}`);
    return;
  }
  for (const m of matches) out(`${m.ruleIdentifier} ${file}`);
}

function scanTarget(rules, target) {
  let stat;
  try {
    stat = fs.statSync(target);
  } catch (e) {
    err(`error: can't open \`${target}\`: ${reason(e)}`);
    return;
  }
  if (!stat.isDirectory()) return;  // files are refused up front; a device holds no files
  let root;
  try {
    root = fs.realpathSync(target);
  } catch (e) {
    err(`error: ${reason(e)}`);
    return;
  }
  for (const file of walk(root, (text) => err(`error: ${text}`))) scanFile(rules, file);
}

function main(args) {
  if (args.length === 1 && args[0] === '--version') {
    // A version line of its own kind: which engine package answers for yr.
    let engine = 'unknown';
    try {
      engine = require('@litko/yara-x-linux-x64-gnu/package.json').version;
    } catch (e) {
      // Not installed: the scan itself will say so.
    }
    out(`yr_yarax (YARA-X engine ${engine}, npm @litko/yara-x-linux-x64-gnu)`);
    return 0;
  }
  if (args.length !== 4 || args[0] !== 'scan' || args[1] !== '--recursive') {
    err('usage: yr scan --recursive RULES TARGET');
    return 2;
  }
  const [, , rulesPath, target] = args;
  try {
    let targetStat = null;
    try {
      targetStat = fs.statSync(target);
    } catch (e) {
      // Reported by the walk, after the rules have compiled.
    }
    if (targetStat && targetStat.isFile()) {
      throw new Error("can't use '--recursive' when <TARGET_PATH> is a file");
    }
    const yarax = require('@litko/yara-x-linux-x64-gnu');
    const rules = compile(yarax, rulesPath);
    scanTarget(rules, target);
    return 0;
  } catch (e) {
    err(`error: ${e.message}`);
    return 1;
  }
}

process.exitCode = main(process.argv.slice(2));
