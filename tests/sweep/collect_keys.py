#!/usr/bin/env python3
"""Every configuration key the program reads, collected from its source.

    collect_keys.py [--src DIR] [--sites] [--formats] [FILE...]

Prints one key a line, sorted.  --sites adds where each was found;
--formats prints the keys before formats ("forward_port%d") are expanded.
FILEs (default: every .cpp and .h under the program's source folders) are
read with comments removed.  A key is found as

  - the key argument of a store reader (nvram_safe_get, nvram_match,
    nvram_geti, nvram_nget, nvram_nmatch, nvram_states, ...) or of a
    ConfigView call (get, on, get_int, ...): every string literal of that
    argument, so "a ? "x" : "y"" gives both;
  - the argument of a wrapper: a function of this source one of whose text
    parameters reaches a reader's key argument (found anew on every run, so
    a new wrapper joins by itself);
  - a literal assigned to, or formatted into, a variable that a reader takes
    as its key, in the same file ("key = ...", "snprintf(key, ...)", "x +
    "_nat"" as "%s_nat");
  - the field of a constant table a reader takes as "row.field";
  - the words of a "<service>_deps" list (change detection reads them);
  - a name read through a prefix reader (a Keys or KeyReader object made
    with a prefix, read as "<prefix>_<name>"): the prefix when the object
    is made with a literal, else "%s" (an interface name).

Formats are expanded: %d (and %i, %u) over the indexes, %s over the
interface names below.
"""
import argparse
import itertools
import os
import re
import sys

SOURCE_DIRS = ["framework", "system", "network", "wireless", "firewall", "qos", "services"]
# The store's own implementation builds keys for its callers.
EXCLUDED = [os.path.join("framework", "platform", "store")]
INDEXES = ["0", "1", "2"]
IFNAMES = ["br0", "br1", "ixp0", "ixp1", "wlan0", "eth0"]

# Reader -> position of its key argument.  "list" readers take blank-
# separated keys.
READERS = {
    "nvram_safe_get": 0, "nvram_get": 0, "nvram_geti": 0, "nvram_exists": 0,
    "nvram_empty": 0, "nvram_match": 0, "nvram_matchi": 0, "nvram_invmatch": 0,
    "nvram_invmatchi": 0, "nvhas": 0, "nvram_default_get": 0, "nvram_default_geti": 0,
    "nvram_default_match": 0, "nvram_default_matchi": 0, "nvram_nget": 0,
    "nvram_ngeti": 0, "nvram_nmatch": 1, "nvram_default_nget": 1, "nvram_default_ngeti": 1,
    "nvram_default_nmatchi": 2, "nvram_state_change": 0, "write_nvram": 1,
    "writenvram": 0, "nvram2file": 0, "fwritenvram": 0,
}
LIST_READERS = {"nvram_states": 0, "nvram_delstates": 0}
# ConfigView (and KeyLookup) calls: member or plain call.
VIEW_READERS = {"get": 0, "on": 0, "get_int": 0, "get_or": 0, "exists": 0, "empty": 0,
                "match": 0, "nget": 0, "nmatch": 1}

# Views of a process's environment (a hook's variables), not of the store.
ENV_VIEWS = ["env"]

# Objects that read "<prefix>_<name>": class -> position of the prefix among
# the constructor's arguments; the calls that take a name.
PREFIX_READERS = {"Keys": 1, "KeyReader": 1}
PREFIX_CALLS = ["get", "on", "match", "set", "is", "empty", "num", "num_text", "key"]

KEY_RE = re.compile(r"^[A-Za-z%][A-Za-z0-9_.%:-]*$")
IDENT = r"[A-Za-z_]\w*"


def strip_comments(text):
    """The text with comments blanked (line breaks kept), literals intact."""
    out, i, n = [], 0, len(text)
    while i < n:
        c = text[i]
        if c in "\"'":
            j = i + 1
            while j < n and text[j] != c:
                j += 2 if text[j] == "\\" else 1
            out.append(text[i:j + 1])
            i = j + 1
        elif text.startswith("//", i):
            j = text.find("\n", i)
            i = n if j < 0 else j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append("\n" * text.count("\n", i, j))
            i = j
        else:
            out.append(c)
            i += 1
    return "".join(out)


def literals(expr):
    """The string literals of expr, adjacent ones joined."""
    found, i, cur, last_end = [], 0, None, -1
    for m in re.finditer(r'"((?:[^"\\]|\\.)*)"', expr):
        text = bytes(m.group(1), "utf-8").decode("unicode_escape")
        if cur is not None and expr[last_end:m.start()].strip() == "":
            cur += text
        else:
            if cur is not None:
                found.append(cur)
            cur = text
        last_end = m.end()
    if cur is not None:
        found.append(cur)
    return found


def balanced(text, start):
    """Index just past the bracket that closes the one at text[start]."""
    pairs = {"(": ")", "{": "}", "[": "]"}
    close, depth, i = pairs[text[start]], 0, start
    opener = text[start]
    while i < len(text):
        c = text[i]
        if c == '"' or c == "'":
            j = i + 1
            while j < len(text) and text[j] != c:
                j += 2 if text[j] == "\\" else 1
            i = j + 1
            continue
        if c == opener:
            depth += 1
        elif c == close:
            depth -= 1
            if depth == 0:
                return i + 1
        i += 1
    return len(text)


def split_args(inner):
    """Top-level arguments of a call's text between its parentheses."""
    args, depth, cur, i = [], 0, [], 0
    while i < len(inner):
        c = inner[i]
        if c in "\"'":
            j = i + 1
            while j < len(inner) and inner[j] != c:
                j += 2 if inner[j] == "\\" else 1
            cur.append(inner[i:j + 1])
            i = j + 1
            continue
        if c in "([{":
            depth += 1
        elif c in ")]}":
            depth -= 1
        if c == "," and depth == 0:
            args.append("".join(cur))
            cur = []
        else:
            cur.append(c)
        i += 1
    args.append("".join(cur))
    return [a.strip() for a in args]


def without_calls(expr):
    """expr with every call's argument list removed: the literals left are
    the expression's own ("c ? "a" : "b""), not a nested call's."""
    out, i = [], 0
    while i < len(expr):
        m = re.match(IDENT + r"\s*\(", expr[i:])
        if m and (i == 0 or not re.match(r"\w", expr[i - 1])):
            end = balanced(expr, i + m.end() - 1)
            out.append(" ")
            i = end
            continue
        if expr[i] == '"':
            j = i + 1
            while j < len(expr) and expr[j] != '"':
                j += 2 if expr[j] == "\\" else 1
            out.append(expr[i:j + 1])
            i = j + 1
            continue
        out.append(expr[i])
        i += 1
    return "".join(out)


def calls(text, names, member=False):
    """(name, args, offset) of every call of one of names (member calls:
    not on an environment view)."""
    prefix = r"(?:\.|->)\s*" if member else r"(?<![\w.>:])"
    pattern = re.compile(prefix + r"(" + "|".join(map(re.escape, names)) + r")\s*\(")
    for m in pattern.finditer(text):
        if member and re.search(r"(?<![\w.>])(?:" + "|".join(ENV_VIEWS) + r")\s*$",
                                text[max(0, m.start() - 40):m.start()]):
            continue
        open_at = m.end() - 1
        end = balanced(text, open_at)
        yield m.group(1), split_args(text[open_at + 1:end - 1]), m.start()


def concat_form(expr):
    """Formats of "x + "_suffix"" and ""prefix_" + x" concatenations."""
    forms = []
    for m in re.finditer(r'(\+\s*)?"((?:[^"\\]|\\.)*)"(\s*\+\s*(std::to_string)?)?', expr):
        lit = m.group(2)
        if not (m.group(1) or m.group(3)):
            continue
        before = "%s" if m.group(1) else ""
        after = ("%d" if m.group(4) else "%s") if m.group(3) else ""
        forms.append(before + lit + after)
    return forms


class Collector:
    def __init__(self):
        self.keys = {}  # format -> set of sites
        self.prefixed = set()  # (site, name): a name a prefix reader reads

    def add(self, key, site):
        if (site, key) in self.prefixed:
            return
        if key and KEY_RE.match(key) and key.count("%") == len(re.findall(r"%[dius]", key)):
            self.keys.setdefault(key, set()).add(site)

    def scan(self, files):
        texts = {}
        for path in files:
            with open(path, encoding="utf-8", errors="replace") as f:
                texts[path] = strip_comments(f.read())
        self.class_prefixes = {}
        for text in texts.values():
            for cls, prefixes in self.prefix_objects(text).values():
                self.class_prefixes.setdefault(cls, set()).update(prefixes)
        readers = self.find_wrappers(texts, dict(READERS))
        for path, text in texts.items():
            self.scan_file(path, text, readers[path])

    def find_wrappers(self, texts, readers):
        """Functions one of whose text parameters reaches a reader's key
        argument (a store reader's, a ConfigView call's, a wrapper's):
        path -> the readers a call in that file may be (name -> position of
        the key).  A file's own functions come first (helpers of the same
        name in two files' anonymous namespaces are two functions); another
        file's wrapper counts where every file that has one agrees on it."""
        definition = re.compile(r"(?<![\w.>])(" + IDENT + r")\s*\(([^()]*)\)\s*(?:const\s*)?\{")
        text_param = re.compile(r"(?:const\s+)?(?:char\s*\*|std::string\s*&|std::string_view|"
                                r"std::string)\s*(" + IDENT + r")\s*(?:=.*)?")
        defs = {}  # path -> [(name, {text parameter: position}, body, file's own)]
        for path, text in texts.items():
            # Anonymous namespaces: what they define is the file's alone.
            hidden = [(m.end() - 1, balanced(text, m.end() - 1))
                      for m in re.finditer(r"\bnamespace\s*\{", text)]
            for m in definition.finditer(text):
                name = m.group(1)
                if name in readers or name in ("if", "for", "while", "switch", "catch"):
                    continue
                params = {}
                for pos, param in enumerate(split_args(m.group(2))):
                    t = text_param.fullmatch(param)
                    if t:
                        params[t.group(1)] = pos
                body = text[m.end() - 1:balanced(text, m.end() - 1)]
                own = any(a < m.start() < b for a, b in hidden) or \
                    re.search(r"\bstatic\s+[\w:<>*& ]*$", text[max(0, m.start() - 80):m.start()])
                defs.setdefault(path, []).append((name, params, body, bool(own)))
        local = {path: {} for path in texts}
        hidden_names = {path: {d[0] for d in ds if d[3]} for path, ds in defs.items()}

        def known_in(path):
            positions = {}
            for p, ws in local.items():
                for n, pos in ws.items():
                    if n not in hidden_names.get(p, ()):
                        positions.setdefault(n, set()).add(pos)
            shared = {n: ps.pop() for n, ps in positions.items() if len(ps) == 1}
            own = {d[0] for d in defs.get(path, [])}
            return {**readers, **{n: p for n, p in shared.items() if n not in own}, **local[path]}

        changed = True
        while changed:
            changed = False
            for path, found in defs.items():
                known = known_in(path)
                for name, params, body, _ in found:
                    if not params or name in local[path]:
                        continue
                    # The readers themselves first, then other wrappers.
                    uses = itertools.chain(
                        ((VIEW_READERS[n], args)
                         for n, args, _ in calls(body, list(VIEW_READERS), member=True)),
                        ((known[n], args) for n, args, _ in calls(body, list(known))))
                    for pos, args in uses:
                        arg = re.fullmatch(r"(" + IDENT + r")(?:\.c_str\(\))?", args[pos]) \
                            if pos < len(args) else None
                        if arg and arg.group(1) in params:
                            local[path][name] = known[name] = params[arg.group(1)]
                            changed = True
                            break
        return {path: known_in(path) for path in texts}

    @staticmethod
    def prefix_objects(text):
        """Prefix reader objects of text: name -> (class, prefixes it is made with)."""
        objects = {}
        decl = re.compile(r"\b(?:\w+::)?(" + "|".join(PREFIX_READERS) + r")\s*[&*]?\s*(" + IDENT + r")\b")
        for m in decl.finditer(text):
            objects.setdefault(m.group(2), (m.group(1), set()))
        for var, (cls, prefixes) in objects.items():
            # Made as a local ("Keys k(c, "x")") or in a member initializer.
            pos = PREFIX_READERS[cls]
            for _, args, _ in calls(text, [var]):
                if pos < len(args):
                    lits = literals(args[pos]) if re.fullmatch(r'"[^"]*"', args[pos]) else []
                    prefixes.update(lits or ["%s"])
        return objects

    def scan_prefix_readers(self, path, text, line_of):
        """Names read through prefix readers, with their objects' prefixes
        (an object passed in has the prefixes its class is made with
        anywhere)."""
        for var, (cls, prefixes) in self.prefix_objects(text).items():
            prefixes = prefixes or self.class_prefixes.get(cls) or {"%s"}
            pattern = re.compile(r"(?<![\w.>])(?:" + IDENT + r"\s*(?:\.|->)\s*)?" +
                                 re.escape(var) + r"\s*\.\s*(" +
                                 "|".join(PREFIX_CALLS) + r")\s*\(")
            for m in pattern.finditer(text):
                args = split_args(text[m.end():balanced(text, m.end() - 1) - 1])
                site = "%s:%d" % (path, line_of(m.start()))
                for lit in literals(without_calls(args[0])) if args else []:
                    self.prefixed.add((site, lit))
                    for prefix in prefixes:
                        self.keys.setdefault(prefix + "_" + lit, set()).add(site)

    def scan_file(self, path, text, readers):
        line_of = lambda off: text.count("\n", 0, off) + 1
        self.scan_prefix_readers(path, text, line_of)
        variables = set()
        members = set()
        for name, args, off in itertools.chain(calls(text, list(readers)),
                                               calls(text, list(LIST_READERS))):
            pos = readers.get(name, LIST_READERS.get(name))
            if pos >= len(args):
                continue
            site = "%s:%d" % (path, line_of(off))
            arg = args[pos]
            lits = literals(without_calls(arg))
            for lit in lits:
                for key in (lit.split() if name in LIST_READERS else [lit]):
                    self.add(key, site)
            for form in concat_form(arg):
                self.add(form, site)
            m = re.fullmatch(r"(" + IDENT + r")(?:\.c_str\(\))?", arg)
            if m:
                variables.add(m.group(1))
            m = re.fullmatch(r"(" + IDENT + r")\s*(?:\.|->)\s*(" + IDENT + r")(?:\.c_str\(\))?", arg)
            if m:
                members.add(m.group(2))
        # Views as members; a key lookup passed as a function is called "get".
        for name, args, off in itertools.chain(calls(text, list(VIEW_READERS), member=True),
                                               calls(text, ["get"])):
            pos = VIEW_READERS[name]
            if pos < len(args):
                for lit in literals(without_calls(args[pos])):
                    self.add(lit, "%s:%d" % (path, line_of(off)))
        self.scan_variables(path, text, variables, line_of)
        self.scan_tables(path, text, members, line_of)
        for m in re.finditer(r"(\w+)_deps\s*\(\s*\)\s*\{\s*return\s+([^;]*);", text):
            for lit in literals(m.group(2)):
                for key in lit.split():
                    self.add(key, "%s:%d" % (path, line_of(m.start())))

    def scan_variables(self, path, text, variables, line_of):
        for var in variables:
            assign = re.compile(r"(?<![\w.>])" + re.escape(var) + r"\s*(?:\[[^\]]*\])?\s*=(?!=)")
            for m in assign.finditer(text):
                end = text.find(";", m.end())
                rhs = text[m.end():end]
                site = "%s:%d" % (path, line_of(m.start()))
                for lit in literals(without_calls(rhs)):
                    self.add(lit, site)
                for form in concat_form(rhs):
                    self.add(form, site)
            for _, args, off in calls(text, ["snprintf", "std::snprintf", "orvane_snprintf"]):
                if len(args) >= 3 and args[0] == var:
                    for lit in literals(args[2]):
                        self.add(lit, "%s:%d" % (path, line_of(off)))

    def scan_tables(self, path, text, members, line_of):
        for member in members:
            for s in re.finditer(r"struct\s+(" + IDENT + r")\s*\{", text):
                body = text[s.end():balanced(text, s.end() - 1) - 1]
                fields = []
                for decl in body.split(";"):
                    decl = re.sub(r"\[[^\]]*\]", "", decl)
                    decl = re.sub(r"=.*", "", decl).strip()
                    if not decl or "(" in decl:
                        continue
                    names = [re.sub(r"^.*?(\w+)\s*$", r"\1", p) for p in decl.split(",")]
                    fields.extend(names)
                if member not in fields:
                    continue
                index = fields.index(member)
                table = re.compile(r"\b" + re.escape(s.group(1)) + r"\s+" + IDENT +
                                   r"\s*\[\s*\w*\s*\]\s*=\s*\{")
                for t in table.finditer(text):
                    rows = text[t.end():balanced(text, t.end() - 1) - 1]
                    for r in re.finditer(r"\{", rows):
                        row = rows[r.start() + 1:balanced(rows, r.start()) - 1]
                        args = split_args(row)
                        if index < len(args):
                            for lit in literals(args[index]):
                                self.add(lit, "%s:%d" % (path, line_of(t.start())))


def expand(fmt):
    parts = re.split(r"(%[dius])", fmt)
    choices = [(IFNAMES if p == "%s" else INDEXES) if re.fullmatch(r"%[dius]", p) else [p]
               for p in parts]
    return ["".join(c) for c in itertools.product(*choices)]


def source_files(src):
    for d in SOURCE_DIRS:
        for root, _, names in os.walk(os.path.join(src, d)):
            if any(os.path.relpath(root, src).startswith(e) for e in EXCLUDED):
                continue
            for n in sorted(names):
                if n.endswith((".cpp", ".h")):
                    yield os.path.join(root, n)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--src", default=os.path.join(os.path.dirname(__file__), "..", ".."))
    ap.add_argument("--sites", action="store_true")
    ap.add_argument("--formats", action="store_true")
    ap.add_argument("files", nargs="*")
    a = ap.parse_args()
    files = a.files or sorted(source_files(a.src))
    c = Collector()
    c.scan(files)
    out = {}
    for fmt, sites in c.keys.items():
        for key in ([fmt] if a.formats else expand(fmt)):
            out.setdefault(key, set()).update(sites)
    for key in sorted(out):
        if a.sites:
            rel = sorted(os.path.relpath(s.split(":")[0], a.src) + ":" + s.split(":")[1]
                         for s in out[key])
            print("%s\t%s" % (key, " ".join(rel)))
        else:
            print(key)


if __name__ == "__main__":
    sys.exit(main())
