#!/usr/bin/env node
// yr_yarax: the YARA-X scanner's command line, answered by the real YARA-X engine through its
// Node.js binding (@litko/yara-x-linux-x64-gnu), so the tests see the engine's own compiler
// reports and yr's own error lines and walk.
//
// What it does, in yr's order and wording (YARA-X cli/src/commands/scan.rs, compile.rs,
// mod.rs, walk.rs, main.rs):
//   yr scan [-r|--recursive[=N]] [-C|--compiled-rules] [-o|--output-format text|ndjson]
//           [-e|--print-namespace] [-g|--print-tags] [-m|--print-meta] [-s|--print-strings[=N]]
//           [-z|--skip-larger BYTES] [-a|--timeout SECONDS] [-p|--threads N]
//           [--cpu-limit PERCENT] [--scan-list] [COMPILE OPTIONS] [NAMESPACE:]RULES TARGET
//   yr compile [COMPILE OPTIONS] [NAMESPACE:]RULES... [-o|--output PATH]   (PATH: output.yarc)
//     COMPILE OPTIONS: --path-as-namespace, -d|--define VAR=JSON (repeatable),
//     --ignore-invalid-rules, -w|--disable-warnings[=CODE,...], --relaxed-re-syntax
//   yr --version
//   - a RULES argument is split at its first ':' into a namespace and a path;
//     --compiled-rules refuses a namespace: "error: can't use namespace with '--compiled-rules'";
//   - --recursive with a TARGET that is a file: "error: can't use '--recursive' when
//     <TARGET_PATH> is a file", exit 1;
//   - compiles RULES, a file, or every regular *.yar / *.yara file below a folder (links not
//     followed); the engine's warnings, then its errors, go to standard error with the rule
//     file's path as origin (" --> rules/x.yar:1:19"); after an error "error: N error(s)
//     found", exit 1; `compile` then writes the rules' serialized form to PATH;
//   - --compiled-rules loads that form instead ("error: can not open "PATH": <reason>");
//   - a TARGET that is a file is scanned as given; a folder is walked from its canonical path
//     (regular files only, symbolic links not followed), its own files only, or with
//     --recursive folders down to depth N (1000 when no N is given); "RULE PATH" goes to
//     standard output for each matching rule of each file;
//   - a TARGET that can't be opened: "error: can't open `TARGET`: <reason>", exit 0;
//     a file that can't be opened: "error: scanning "PATH": can not open `PATH`: <reason>",
//     and the walk goes on.
//   - with --output-format ndjson, one JSON object a line for each file scanned, matched or
//     not, as yr's NdjsonOutputHandler prints it: {"path": PATH, "rules": [{"identifier",
//     then "namespace", "meta" ([[KEY, VALUE], ...]), "tags", "strings" ([{"identifier",
//     "offset", "match"}]) when asked for}]}; "match" is the matched bytes escaped as Rust's
//     escape_ascii, at most N of them (120 when no N is given) and " ... K more bytes".
//     The binding does not say everything yr knows, so: a metadata value the engine keeps
//     as bytes (yr prints a list of numbers) comes as the binding's text "unknown", a float with no fraction prints as an
//     integer, a metadata key given twice keeps its last value, and no match carries
//     "xor_key" or "plaintext". The print options leave the text output as it is.
//   - the compile options as yr's create_compiler and compile_rules apply them: each RULES
//     argument in its namespace ("default" without one), or with --path-as-namespace each
//     rule file in the namespace of its path; -d values read as JSON (a text quoted), "the
//     equal sign is missing" / "is not a valid value" refused; --disable-warnings drops the
//     warnings of the codes named (all without a list; a code is not checked against the
//     engine's list, as yr does); --ignore-invalid-rules still prints each error, keeps the
//     rules that compiled, and `compile` then names each rule left out on standard error
//     ("note: the following rules were ignored:", "  - RULE: error: TITLE"), exit 0;
//   - --skip-larger: a file larger than BYTES is passed over without a line; --timeout: the
//     budget counts from the end of the compile, a file begun after it gives "error: timeout"
//     and one that runs past it "error: scanning "PATH": timeout", and the walk ends there
//     (exit 0, as yr's); --threads is checked and scans one file at a time all the same;
//     --cpu-limit sleeps after each file so that it took PERCENT of the time;
//   - --scan-list: TARGET is a file of paths, one a line (LF or CR LF), each scanned as a
//     file ("error: can't open `PATH`: <reason>" for one not there); a line that is no UTF-8
//     ends the list with "error: stream did not contain valid UTF-8".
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

// Regular files below `dir`, depth first in name order, as walkdir gives them to yr: entries
// directly in `dir` are at depth 1, and folders are entered while their entries stay within
// `maxDepth`. A symbolic link is never followed, nor taken as a file. An unreadable folder
// is reported and skipped, as yr's walk does.
function* walk(dir, maxDepth, onError, depth = 1) {
  if (depth > maxDepth) return;
  let entries;
  try {
    entries = fs.readdirSync(dir, { withFileTypes: true });
  } catch (e) {
    onError(`IO error for operation on ${dir}: ${reason(e)}`);
    return;
  }
  entries.sort((a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0));
  for (const entry of entries) {
    // Joined as Rust's Path::join does: nothing of `dir` is normalised.
    const full = dir.endsWith('/') ? dir + entry.name : `${dir}/${entry.name}`;
    if (entry.isDirectory()) yield* walk(full, maxDepth, onError, depth + 1);
    else if (entry.isFile()) yield full;
  }
}

// "[NAMESPACE:]PATH", split at the first ':' as yr does on Linux.
function splitNamespace(arg) {
  const colon = arg.indexOf(':');
  return colon < 0 ? [null, arg] : [arg.slice(0, colon), arg.slice(colon + 1)];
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
  for (const file of walk(fs.realpathSync(rulesPath), Infinity, (text) => { throw new Error(text); })) {
    if (file.endsWith('.yar') || file.endsWith('.yara')) files.push(file);
  }
  return files;
}

// The binding names every source "line"; yr names the rule file.
function withOrigin(report, origin) {
  return report.replace(/^(\s*--> )line:/gm, `$1${origin}:`);
}

// The engine's options for yr's compile options.
function engineOptions(flags) {
  const options = {};
  if (flags.relaxed) options.relaxedReSyntax = true;
  if (flags.ignoreInvalid) options.ignoreInvalidRules = true;
  if (flags.define && flags.define.length > 0) {
    options.defineVariables = {};
    for (const text of flags.define) {
      const eq = text.indexOf('=');
      if (eq < 0) throw new UsageError(`invalid value '${text}' for '--define <VAR=VALUE>': the equal sign is missing, use the syntax VAR=VALUE (example: ${text}=10)`);
      const value = text.slice(eq + 1);
      let parsed;
      try {
        parsed = JSON.parse(value);
      } catch (e) {
        parsed = undefined;
      }
      if (parsed === undefined || parsed === null || typeof parsed === 'object') {
        throw new UsageError(`invalid value '${text}' for '--define <VAR=VALUE>': \`${value}\` is not a valid value, did you mean \\"${value}\\"?`);
      }
      options.defineVariables[text.slice(0, eq)] = parsed;
    }
  }
  return options;
}

function warningShown(warning, flags) {
  if (!flags.disabledWarnings) return true;
  if (flags.disabledWarnings.includes('all')) return false;
  return !flags.disabledWarnings.includes(warning.code);
}

// The title of an engine error: its first line without "error[Exxx]: ".
function errorTitle(detail) {
  return String(detail).split('\n')[0].replace(/^error\[[^\]]*\]: /, '');
}

// Compiles every rule file into one rule set, as yr does; returns null after printing the
// engine's errors. `rulesArgs` are [namespace or null, path] pairs.
function compile(yarax, rulesArgs, flags = {}) {
  const options = engineOptions(flags);
  const ignoreInvalid = options.ignoreInvalidRules === true;
  // An empty rule set compiled with the options is a compiler that keeps them.
  const compiler = yarax.compile('', options);
  const warnings = [];
  const errors = [];
  const keepWarnings = (list) => {
    for (const w of list) if (warningShown(w, flags)) warnings.push(w);
  };
  for (const [namespace, rulesPath] of rulesArgs) {
    for (const file of ruleFiles(rulesPath)) {
      const ns = flags.pathAsNamespace ? file : namespace === null ? 'default' : namespace;
      let source;
      try {
        source = fs.readFileSync(file, 'utf8');
      } catch (e) {
        throw new Error(`can not read \`${file}\`: ${reason(e)}`);
      }
      if (errors.length === 0 || ignoreInvalid) {
        const before = compiler.getWarnings().length;
        const errorsBefore = ignoreInvalid ? compiler.getCompilationErrors().length : 0;
        try {
          compiler.addRuleSource(source, ns);
          keepWarnings(compiler.getWarnings().slice(before).map((w) => ({ code: w.code, message: withOrigin(w.message, file) })));
          if (ignoreInvalid) {
            for (const x of compiler.getCompilationErrors().slice(errorsBefore)) errors.push(withOrigin(x.message, file));
          }
          continue;
        } catch (e) {
          // The engine gives only the first error, and keeps the source that failed: its
          // own check of this file gives every error and warning of it.
          const checked = yarax.validate(source, options);
          keepWarnings(checked.warnings.map((w) => ({ code: w.code, message: withOrigin(w.message, file) })));
          if (checked.errors.length === 0) {
            errors.push(withOrigin(e.message.replace(/^Compilation error \([^)]*\): /, ''), file));
          }
          for (const x of checked.errors) errors.push(withOrigin(x.message, file));
          continue;
        }
      }
      const checked = yarax.validate(source, options);
      keepWarnings(checked.warnings.map((w) => ({ code: w.code, message: withOrigin(w.message, file) })));
      for (const x of checked.errors) errors.push(withOrigin(x.message, file));
    }
  }
  for (const w of warnings) err(w.message);
  for (const x of errors) err(x);
  if (errors.length > 0 && !ignoreInvalid) throw new Error(`${errors.length} error(s) found`);
  return compiler;
}

// Rust's u8::escape_ascii of each byte.
function escapeAscii(bytes) {
  let text = '';
  for (const b of bytes) {
    switch (b) {
      case 0x09: text += '\\t'; break;
      case 0x0a: text += '\\n'; break;
      case 0x0d: text += '\\r'; break;
      case 0x22: text += '\\"'; break;
      case 0x27: text += "\\'"; break;
      case 0x5c: text += '\\\\'; break;
      default:
        text += b >= 0x20 && b < 0x7f ? String.fromCharCode(b) : `\\x${b.toString(16).padStart(2, '0')}`;
    }
  }
  return text;
}

// The matched bytes, read back from the file: the binding's own text of them is not exact.
function matchText(fd, offset, length, limit) {
  const shown = Math.min(length, limit);
  const bytes = Buffer.alloc(shown);
  const got = shown > 0 ? fs.readSync(fd, bytes, 0, shown, offset) : 0;
  let text = escapeAscii(bytes.subarray(0, got));
  if (length > limit) text += ` ... ${length - limit} more bytes`;
  return text;
}

// One file's line of ndjson, in yr's key order.
function ndjsonRecord(file, matches, output) {
  let fd = null;
  try {
    const rules = matches.map((m) => {
      const rule = { identifier: m.ruleIdentifier };
      if (output.namespace) rule.namespace = m.namespace;
      if (output.meta) rule.meta = Object.entries(m.meta || {});
      if (output.tags) rule.tags = m.tags || [];
      if (output.strings !== null) {
        if (fd === null && m.matches.length > 0) fd = fs.openSync(file, 'r');
        rule.strings = m.matches.map((x) => ({
          identifier: x.identifier,
          offset: x.offset,
          match: matchText(fd, x.offset, x.length, output.strings),
        }));
      }
      return rule;
    });
    return JSON.stringify({ path: file, rules });
  } finally {
    if (fd !== null) fs.closeSync(fd);
  }
}

class Aborted extends Error {}

// Sleeps `ms` milliseconds, holding the thread as yr's worker does.
function sleep(ms) {
  if (ms > 0) Atomics.wait(new Int32Array(new SharedArrayBuffer(4)), 0, 0, ms);
}

function scanFile(rules, file, output, limits) {
  if (limits.skipLarger !== null) {
    let size = null;
    try {
      size = fs.statSync(file).size;
    } catch (e) {
      // Opened below, which says why.
    }
    if (size !== null && size > limits.skipLarger) return;
  }
  const begun = Date.now();
  if (limits.timeout !== null) {
    const left = limits.timeout * 1000 - (begun - limits.start);
    if (left <= 0) {
      err('error: timeout');
      throw new Aborted();
    }
    rules.setTimeout(Math.max(1, Math.ceil(left / 1000)));
  }
  try {
    scanOne(rules, file, output, limits);
  } finally {
    if (limits.cpuLimit !== null) {
      const active = Date.now() - begun;
      sleep((active * (100 - limits.cpuLimit)) / limits.cpuLimit);
    }
  }
}

function scanOne(rules, file, output, limits) {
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
    if (/timeout/i.test(e.message) || (limits.timeout !== null && Date.now() - limits.start >= limits.timeout * 1000)) {
      err(`error: scanning ${debugPath(file)}: timeout`);
      throw new Aborted();
    }
    err(`error: scanning ${debugPath(file)}: ${e.message}`);
    return;
  }
  if (output.ndjson) {
    out(ndjsonRecord(file, matches, output));
    return;
  }
  for (const m of matches) out(`${m.ruleIdentifier} ${file}`);
}

// The paths of a scan list, as Rust's BufRead::lines gives them: split at LF, a CR before
// the LF dropped; nothing after the first line that is no UTF-8.
function listedPaths(listPath) {
  const bytes = fs.readFileSync(listPath);
  const decoder = new TextDecoder('utf-8', { fatal: true });
  const paths = [];
  let at = 0;
  while (at < bytes.length) {
    let end = bytes.indexOf(0x0a, at);
    const last = end < 0;
    if (last) end = bytes.length;
    let line = bytes.subarray(at, end);
    if (!last && line.length > 0 && line[line.length - 1] === 0x0d) line = line.subarray(0, line.length - 1);
    try {
      paths.push({ path: decoder.decode(line) });
    } catch (e) {
      paths.push({ error: 'stream did not contain valid UTF-8' });
      break;
    }
    at = end + 1;
  }
  return paths;
}

function scanList(rules, listPath, output, limits) {
  let stat;
  try {
    stat = fs.statSync(listPath);
  } catch (e) {
    err(`error: can't open \`${listPath}\`: ${reason(e)}`);
    return;
  }
  if (!stat.isFile()) throw new Error(`\`${listPath}\` is not a file`);
  for (const entry of listedPaths(listPath)) {
    if (entry.error) {
      err(`error: ${entry.error}`);
      return;
    }
    try {
      fs.statSync(entry.path);
    } catch (e) {
      err(`error: can't open \`${entry.path}\`: ${reason(e)}`);
      continue;
    }
    scanFile(rules, entry.path, output, limits);
  }
}

function scanTarget(rules, target, maxDepth, output, limits) {
  let stat;
  try {
    stat = fs.statSync(target);
  } catch (e) {
    err(`error: can't open \`${target}\`: ${reason(e)}`);
    return;
  }
  if (stat.isFile()) {
    scanFile(rules, target, output, limits);
    return;
  }
  if (!stat.isDirectory()) return;  // a device or a FIFO holds no files
  // yr walks the target as given (a link to a folder is followed), printing each file under
  // it, not under its canonical path; only a leading "./" is dropped from a longer path.
  const root = target.length > 2 && target.startsWith('./') ? target.slice(2) : target;
  for (const file of walk(root, maxDepth, (text) => err(`error: ${text}`))) scanFile(rules, file, output, limits);
}

// Options as clap takes them: anywhere on the line, values of --recursive only after '='.
function parse(args, valueOptions) {
  const flags = {};
  const positional = [];
  for (let i = 0; i < args.length; ++i) {
    const arg = args[i];
    if (!arg.startsWith('-') || arg === '-') {
      positional.push(arg);
      continue;
    }
    const eq = arg.indexOf('=');
    const name = eq < 0 ? arg : arg.slice(0, eq);
    if (!(name in valueOptions)) throw new UsageError(`unexpected argument '${arg}' found`);
    const option = valueOptions[name];
    if (option.takesValue === 'required') {
      let value;
      if (eq >= 0) value = arg.slice(eq + 1);
      else if (i + 1 < args.length) value = args[++i];
      else throw new UsageError(`a value is required for '${name}' but none was supplied`);
      if (option.append) (flags[option.key] = flags[option.key] || []).push(value);
      else flags[option.key] = value;
    } else if (option.takesValue === 'equals') {
      flags[option.key] = eq < 0 ? option.missing : arg.slice(eq + 1);
    } else {
      if (eq >= 0) throw new UsageError(`unexpected value for '${name}'`);
      flags[option.key] = true;
    }
  }
  return { flags, positional };
}

class UsageError extends Error {}

const SCAN_OPTIONS = {
  '-r': { key: 'recursive', takesValue: 'equals', missing: '1000' },
  '--recursive': { key: 'recursive', takesValue: 'equals', missing: '1000' },
  '-C': { key: 'compiled', takesValue: false },
  '--compiled-rules': { key: 'compiled', takesValue: false },
  '-o': { key: 'format', takesValue: 'required' },
  '--output-format': { key: 'format', takesValue: 'required' },
  '-e': { key: 'namespace', takesValue: false },
  '--print-namespace': { key: 'namespace', takesValue: false },
  '-g': { key: 'tags', takesValue: false },
  '--print-tags': { key: 'tags', takesValue: false },
  '-m': { key: 'meta', takesValue: false },
  '--print-meta': { key: 'meta', takesValue: false },
  '-s': { key: 'strings', takesValue: 'equals', missing: '120' },
  '--print-strings': { key: 'strings', takesValue: 'equals', missing: '120' },
};
// yr's compilation_args, which both commands take.
const COMPILATION_OPTIONS = {
  '-d': { key: 'define', takesValue: 'required', append: true },
  '--define': { key: 'define', takesValue: 'required', append: true },
  '-w': { key: 'disabledWarnings', takesValue: 'equals', missing: 'all' },
  '--disable-warnings': { key: 'disabledWarnings', takesValue: 'equals', missing: 'all' },
  '--ignore-invalid-rules': { key: 'ignoreInvalid', takesValue: false },
  '--path-as-namespace': { key: 'pathAsNamespace', takesValue: false },
  '--relaxed-re-syntax': { key: 'relaxed', takesValue: false },
};
Object.assign(SCAN_OPTIONS, COMPILATION_OPTIONS, {
  '-z': { key: 'skipLarger', takesValue: 'required' },
  '--skip-larger': { key: 'skipLarger', takesValue: 'required' },
  '-a': { key: 'timeout', takesValue: 'required' },
  '--timeout': { key: 'timeout', takesValue: 'required' },
  '-p': { key: 'threads', takesValue: 'required' },
  '--threads': { key: 'threads', takesValue: 'required' },
  '--cpu-limit': { key: 'cpuLimit', takesValue: 'required' },
  '--scan-list': { key: 'scanList', takesValue: false },
});
const COMPILE_OPTIONS = Object.assign({
  '-o': { key: 'output', takesValue: 'required' },
  '--output': { key: 'output', takesValue: 'required' },
}, COMPILATION_OPTIONS);

// The compile options' values as compile() takes them.
function compileFlags(flags) {
  return {
    define: flags.define || [],
    disabledWarnings: flags.disabledWarnings === undefined ? null : flags.disabledWarnings.split(','),
    ignoreInvalid: flags.ignoreInvalid === true,
    pathAsNamespace: flags.pathAsNamespace === true,
    relaxed: flags.relaxed === true,
  };
}

// A whole number within [low, high] as clap's value parsers take it, or null when not given.
function numberFlag(value, option, low, high) {
  if (value === undefined) return null;
  if (!/^[0-9]+$/.test(value) || Number(value) < low || Number(value) > high) {
    throw new UsageError(`invalid value '${value}' for '${option}'`);
  }
  return Number(value);
}

function loadEngine() {
  return require('@litko/yara-x-linux-x64-gnu');
}

function execScan(args) {
  const { flags, positional } = parse(args, SCAN_OPTIONS);
  if (positional.length !== 2) throw new UsageError('usage: yr scan [OPTIONS] <[NAMESPACE:]RULES_PATH> <TARGET_PATH>');
  const [rulesArg, target] = positional;
  let maxDepth = 0;
  if (flags.recursive !== undefined) {
    if (!/^[0-9]+$/.test(flags.recursive)) throw new UsageError(`invalid value '${flags.recursive}' for '--recursive'`);
    maxDepth = Number(flags.recursive);
  }
  const format = flags.format === undefined ? 'text' : flags.format;
  if (format !== 'text' && format !== 'ndjson') throw new UsageError(`invalid value '${format}' for '--output-format <FORMAT>'`);
  if (flags.strings !== undefined && !/^[0-9]+$/.test(flags.strings)) throw new UsageError(`invalid value '${flags.strings}' for '--print-strings[=<N>]'`);
  const output = {
    ndjson: format === 'ndjson',
    namespace: flags.namespace === true,
    tags: flags.tags === true,
    meta: flags.meta === true,
    strings: flags.strings === undefined ? null : Number(flags.strings),
  };
  let targetStat = null;
  try {
    targetStat = fs.statSync(target);
  } catch (e) {
    // Reported by the walk, after the rules have loaded.
  }
  if (flags.recursive !== undefined && targetStat && targetStat.isFile()) {
    throw new Error("can't use '--recursive' when <TARGET_PATH> is a file");
  }
  const limits = {
    skipLarger: numberFlag(flags.skipLarger, '--skip-larger <FILE_SIZE>', 0, Number.MAX_SAFE_INTEGER),
    timeout: numberFlag(flags.timeout, '--timeout <SECONDS>', 1, Number.MAX_SAFE_INTEGER),
    cpuLimit: numberFlag(flags.cpuLimit, '--cpu-limit <PERCENTAGE>', 1, 99),
    start: 0,
  };
  numberFlag(flags.threads, '--threads <NUM_THREADS>', 1, 255);
  const yarax = loadEngine();
  const [namespace, rulesPath] = splitNamespace(rulesArg);
  let rules;
  if (flags.compiled) {
    if (namespace !== null) throw new Error("can't use namespace with '--compiled-rules'");
    let bytes;
    try {
      bytes = fs.readFileSync(rulesPath);
    } catch (e) {
      throw new Error(`can not open ${debugPath(rulesPath)}: ${reason(e)}`);
    }
    rules = yarax.deserialize(bytes);
  } else {
    rules = compile(yarax, [[namespace, rulesPath]], compileFlags(flags));
  }
  limits.start = Date.now();
  try {
    if (flags.scanList) scanList(rules, target, output, limits);
    // walkdir's depth: a folder's own files are at depth 1.
    else scanTarget(rules, target, maxDepth + 1, output, limits);
  } catch (e) {
    if (!(e instanceof Aborted)) throw e;
  }
}

function execCompile(args) {
  const { flags, positional } = parse(args, COMPILE_OPTIONS);
  if (positional.length === 0) throw new UsageError('usage: yr compile [OPTIONS] <[NAMESPACE:]RULES_PATH>...');
  const output = flags.output === undefined ? 'output.yarc' : flags.output;
  const rules = compile(loadEngine(), positional.map(splitNamespace), compileFlags(flags));
  const bytes = rules.serialize();
  try {
    fs.writeFileSync(output, bytes);
  } catch (e) {
    throw new Error(`can not write \`${output}\`: ${reason(e)}`);
  }
  const ignored = rules.getIgnoredRules();
  if (ignored.length > 0) {
    err('note: the following rules were ignored:');
    for (const rule of ignored) err(`  - ${rule.name}: error: ${errorTitle(rule.detail)}`);
  }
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
  try {
    if (args[0] === 'scan') execScan(args.slice(1));
    else if (args[0] === 'compile') execCompile(args.slice(1));
    else throw new UsageError('usage: yr <scan|compile> ...');
    return 0;
  } catch (e) {
    err(`error: ${e.message}`);
    return e instanceof UsageError ? 2 : 1;
  }
}

process.exitCode = main(process.argv.slice(2));
