#!/usr/bin/env python3
"""The hostile sweep: every configuration key the program reads, with the
hostile values of payloads.txt, on each profile of profiles.txt.

    sweep.py [--full] [--jobs N] [--chunk N] [--group N] [--payload NAME]...
             [--profile NAME]... [--keys K1,K2,...]

Each boot runs in a fresh sandbox (boot_one.sh).  A quick run (the default)
gives every key one value of each payload class, the values of a class
taking turns over the keys; --full gives every key every value.  One class
(or, with --full, one value) is given to a chunk of keys at once, by
default all the keys of a kind; a chunk that fails is split until the keys
that fail alone are found (keys that failed the same checks alone before
are tried on their own first, else the chunk is halved).

A boot fails on any failed check, and on a rule in force that the
profile's factory boot lacks, unless the key's own settings "0" or "1" make
the same rule (the value was read as one of them) or one of the value's
words set alone does (a list read word by word).  A chunk's extra rules are
first held against the rules of the keys found so far to make rules on
their own (each key's settings booted once a run; the first payload class
runs first, so that the others profit), with --group N also against groups
of N keys set to "0" and "1"; only rules these do not make lead to a split.

Keys of keys.conf are treated as it says.  Keys of known findings
(known_findings.txt) are swept apart from the others and may fail their
one check there; each is also booted once on its own, to tell whether it
still fails.  Prints every finding, the numbers of keys and values tried,
and "N passed, N failed" over the (profile, payload, key) triples.
"""
import argparse
import base64
import concurrent.futures as futures
import fnmatch
import os
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SRC = os.path.abspath(os.path.join(HERE, "..", ".."))


def table(name):
    """Rows of a tab-separated file of this folder, comments left out."""
    rows = []
    with open(os.path.join(HERE, name), encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if line and not line.startswith("#"):
                rows.append(line.split("\t"))
    return rows


def payloads():
    """Payload name -> value, and class -> its payloads' names, in order."""
    out, classes = {}, {}
    for name, cls, *value in table("payloads.txt"):
        text = value[0] if value else ""
        if text == "LONG4096":
            data = b"sweepval" + b"x" * (4096 - 8)
        else:
            data = subprocess.run(["printf", "%b", text], capture_output=True, check=True).stdout
        out[name] = data
        classes.setdefault(cls, []).append(name)
    return out, classes


def profiles():
    """Profile -> (its own keys, the patterns of the keys it sweeps)."""
    out = {}
    with open(os.path.join(HERE, "profiles.txt"), encoding="utf-8") as f:
        for line in f:
            words = line.split()
            if not words or words[0].startswith("#"):
                continue
            own = [w.split("=", 1)[0] for w in words[1:]
                   if not w.startswith(("sweep=", "radios="))]
            swept = [p for w in words[1:] if w.startswith("sweep=")
                     for p in w[len("sweep="):].split(",")] or ["*"]
            out[words[0]] = (own, swept)
    return out


def collected_keys():
    out = subprocess.run([sys.executable, os.path.join(HERE, "collect_keys.py"), "--src", SRC],
                         capture_output=True, text=True, check=True).stdout
    return out.split()


class Result:
    def __init__(self, text):
        self.checks, self.rules, self.info = {}, set(), []
        for line in text.splitlines():
            kind, _, rest = line.partition(" ")
            if kind == "check":
                name, _, rest = rest.partition(" ")
                state, _, detail = rest.partition(" ")
                self.checks[name] = (state, detail)
            elif kind == "rule":
                self.rules.add(rest)
            elif kind == "info":
                self.info.append(rest)

    def failed(self, ignore=()):
        return {n: d for n, (s, d) in self.checks.items() if s != "ok" and n not in ignore}


class Node:
    """A chunk of keys, each given its payload (pay: key -> payload name;
    label: the class or payload, for a report); halves of a failed chunk
    are its children.  A chunk whose halves both pass a check it failed
    fails it only as a whole: the chunk itself is the finding."""

    def __init__(self, sweep, profile, label, pay, keys, lan_exempt=False, raw=None, known=None,
                 parent=None):
        self.sweep, self.profile, self.label, self.pay, self.keys = sweep, profile, label, pay, keys
        self.lan_exempt, self.raw, self.known, self.parent = lan_exempt, raw or {}, known, parent
        self.open_children, self.found_below, self.failed = 0, False, None
        self.attribution = False  # a known finding's key on its own

    def child(self, keys):
        self.open_children += 1
        return Node(self.sweep, self.profile, self.label, self.pay, keys, self.lan_exempt,
                    self.raw, self.known, self)

    def found(self):
        n = self
        while n:
            n.found_below = True
            n = n.parent

    def finished(self):
        p = self.parent
        if not p:
            return
        p.open_children -= 1
        if p.open_children == 0:
            # (extra rules alone are judged key by key: each key's own
            # settings explain them or not)
            if not p.found_below and set(p.failed) - {"rules"}:
                self.sweep.report(p, p.failed)
                p.found()
            p.finished()


class Sweep:
    def __init__(self, args):
        self.args = args
        self.payloads, self.classes = payloads()
        self.profiles = profiles()
        self.treat = table("keys.conf")
        self.known = table("known_findings.txt")
        self.lock = threading.Lock()
        self.boots = 0
        self.why = {}  # boots by reason
        self.findings = []      # (profile, payload, keys, failed checks)
        self.known_seen, self.known_tried = set(), set()
        self.attribution = {}  # (profile, key) -> (payload, known rows)
        self.variant_cache, self.variant_locks = {}, {}
        self.groups, self.group_of = [], {}
        self.suspects = {}  # (profile, check) -> keys that failed it alone
        self.start = time.time()
        self.pool = futures.ThreadPoolExecutor(args.jobs)

    # --- one boot --------------------------------------------------------
    def boot(self, profile, values, raw=(), dump=False, why="first"):
        job = "profile %s\n%s" % (profile, "dump\n" if dump else "")
        for key, value in values:
            job += "set %s %s\n" % (key, base64.b64encode(value).decode())
        for key, kind in raw:
            job += "raw %s %s\n" % (key, kind)
        inner = ("mkdir -p /run/sweep && exec python3 %s/reaper.py /run/sweep/crashes "
                 "bash %s/boot_one.sh" % (HERE, HERE))
        cmd = [os.path.join(SRC, "tests", "sandbox"), "--", "bash", "-c", inner]
        try:
            p = subprocess.run(cmd, input=job, capture_output=True, text=True,
                               errors="replace", timeout=300)
            text, rc = p.stdout, p.returncode
        except subprocess.TimeoutExpired as e:
            text, rc = (e.stdout or b"").decode(errors="replace"), -1
        with self.lock:
            self.boots += 1
            self.why[why] = self.why.get(why, 0) + 1
            if self.boots % 25 == 0:
                print("# %d boots, %d s" % (self.boots, time.time() - self.start), flush=True)
        if dump:
            print(text)
        r = Result(text)
        if rc != 0 or "lan" not in r.checks:
            r.checks["boot"] = ("FAIL", "the boot did not finish (exit %s)" % rc)
        return r

    # --- judging ---------------------------------------------------------
    def kind_of(self, key):
        for row in self.treat:
            if len(row) >= 2 and fnmatch.fnmatchcase(key, row[1]):
                return row[0], (row[2] if len(row) > 2 else "")
        return "", ""

    def known_for(self, key, payload):
        return [row for row in self.known
                if len(row) >= 3 and fnmatch.fnmatchcase(key, row[0])
                and (row[1] == "*" or row[1] == payload)]

    def extra_rules(self, profile, result):
        return result.rules - self.baseline[profile].rules

    def settings_rules(self, profile, keys, values=(b"0", b"1")):
        """Rules the keys set to each of values put in force, the keys set
        together (a boot a value, kept for the run)."""
        name = (profile, tuple(keys), tuple(values))
        with self.lock:
            lock = self.variant_locks.setdefault(name, threading.Lock())
        with lock:
            if name not in self.variant_cache:
                rules = set()
                for v in values:
                    rules |= self.boot(profile, [(k, v) for k in keys], why="settings").rules
                self.variant_cache[name] = rules
            return self.variant_cache[name]

    def explained(self, profile, keys):
        """Rules the chunk's keys make with their own settings, as far as
        known: the first test of a chunk's extra rules, before it is split.
        Those of each key already booted on its own (kept for the run), and
        with --group those of the keys' groups."""
        rules = set()
        with self.lock:
            for k in keys:
                rules |= self.variant_cache.get((profile, (k,), (b"0", b"1")), set())
        if self.args.group:
            for group in sorted({self.group_of.get(k) for k in keys} - {None}):
                rules |= self.settings_rules(profile, self.groups[group])
        return rules

    def judge(self, profile, payload, keys, result, lan_exempt, known_checks=()):
        """The checks failed; payload: the one key's payload name, when one."""
        failed = result.failed(ignore=("lan",) if lan_exempt else ())
        for k in known_checks:
            failed.pop(k, None)
        extra = self.extra_rules(profile, result)
        if len(keys) == 1 and (failed or extra):
            with self.lock:
                for c in list(failed) + (["rules"] if extra else []):
                    self.suspects.setdefault((profile, c), set()).add(keys[0])
        if extra:
            extra -= self.explained(profile, keys)
            if extra and len(keys) == 1:
                extra -= self.settings_rules(profile, keys)
            # A list value is read word by word: a word that is a value of
            # its own may make that value's rules.
            words = sorted(set(self.payloads[payload].split())) if payload else []
            if extra and len(keys) == 1 and len(words) > 1:
                extra -= self.settings_rules(profile, keys, words)
            if extra:
                failed["rules"] = "rules the factory boot lacks: " + " | ".join(sorted(extra)[:6])
        return failed

    # --- a chunk, bisected -----------------------------------------------
    def attempt(self, node):
        """One boot of a chunk: the checks it fails."""
        profile, keys = node.profile, node.keys
        if len(keys) == 1:
            with self.lock:
                self.known_tried.update(tuple(row) for row in node.known or ())
        raw = [(k, node.raw[k]) for k in keys if k in node.raw]
        result = self.boot(profile, [(k, self.payloads[node.pay[k]]) for k in keys], raw,
                           why="split" if node.parent else "first")
        known_checks = [row[2] for row in node.known] if node.known else ()
        # (a chunk of several such keys cannot say whose the failure is:
        # each key's own boot does, see attribute_known)
        for row in node.known or ():
            if len(keys) > 1:
                break
            state = result.checks.get(row[2], ("ok", ""))[0]
            if state != "ok" or (row[2] == "rules" and self.extra_rules(profile, result)):
                with self.lock:
                    self.known_seen.add(tuple(row))
        payload = node.pay[keys[0]] if len(keys) == 1 else None
        return self.judge(profile, payload, keys, result, node.lan_exempt, known_checks)

    def split(self, node, failed):
        """A failed chunk's parts: each key that failed the same checks alone
        before (with another payload, say) on its own and the rest together;
        with none of those, halves."""
        with self.lock:
            seen = set().union(*(self.suspects.get((node.profile, c), set()) for c in failed))
        alone = [k for k in node.keys if k in seen]
        rest = [k for k in node.keys if k not in seen]
        if alone and rest:
            return [rest] + [[k] for k in alone]
        if len(alone) > 1:
            return [[k] for k in alone]
        half = len(node.keys) // 2
        return [node.keys[:half], node.keys[half:]]

    def run_all(self, jobs):
        """Every chunk, halves of the failing ones, until single keys."""
        pending = {self.pool.submit(self.attempt, n): n for n in jobs}
        while pending:
            done, _ = futures.wait(pending, return_when=futures.FIRST_COMPLETED)
            for f in done:
                node = pending.pop(f)
                failed = f.result()
                if failed and len(node.keys) > 1:
                    if self.args.verbose:
                        print("# split %s, %s, %d keys: %s" % (
                            node.profile, node.label, len(node.keys),
                            "; ".join("%s: %s" % (n, d[:200]) for n, d in sorted(failed.items()))),
                            flush=True)
                    node.failed = failed
                    for part in self.split(node, failed):
                        child = node.child(part)
                        pending[self.pool.submit(self.attempt, child)] = child
                else:
                    if failed:
                        self.report(node, failed)
                        node.found()
                    node.finished()

    def report(self, node, failed):
        """A finding, as soon as it is one."""
        self.findings.append((node.profile, node.pay, node.keys, failed))
        detail = "; ".join("%s: %s" % (n, d[:300]) for n, d in sorted(failed.items()))
        names = sorted({node.pay[k] for k in node.keys})
        label = node.label if names == [node.label] else "%s (%s)" % (node.label, " ".join(names[:5]))
        print("FAIL - %s, %s on %s: %s" % (node.profile, label, " ".join(node.keys),
                                           detail), flush=True)

    # --- the plan --------------------------------------------------------
    def group(self, keys):
        """With --group N, fixed groups of the keys whose settings explain
        extra rules: N keys of a kind together, solo keys not at all (their
        "0" or "1" changes what every other key means)."""
        by_kind = {}
        for key in keys:
            kind = self.kind_of(key)[0]
            if kind != "solo":
                by_kind.setdefault(kind, []).append(key)
        size = self.args.group or len(keys) or 1
        for ks in by_kind.values():
            for i in range(0, len(ks), size):
                for k in ks[i:i + size]:
                    self.group_of[k] = len(self.groups)
                self.groups.append(ks[i:i + size])

    def rounds(self):
        """The payloads given together: a class each (full: a payload each)."""
        if self.args.full:
            return [(name, [name]) for name in self.payloads]
        return list(self.classes.items())

    def plan(self, keys):
        """The chunks of the first boots."""
        self.group(keys)
        jobs = []
        chunk = self.args.chunk or len(keys)
        rank = {k: i for i, k in enumerate(keys)}
        for turn, (profile, (own, swept)) in enumerate(self.profiles.items()):
            for label, members in self.rounds():
                # The class's values take turns over the keys, shifted on
                # each profile: a key meets another value of it there.
                pay = {k: members[(rank[k] + turn) % len(members)] for k in keys}
                plain, lan, script, raws, known_keys = [], [], [], {}, {}
                for key in keys:
                    kind, sub = self.kind_of(key)
                    known = self.known_for(key, pay[key])
                    if profile != "defaults" and key in own:
                        continue
                    if not any(fnmatch.fnmatchcase(key, p) for p in swept):
                        continue
                    if known:
                        checks = frozenset(row[2] for row in known) | (
                            {"lan"} if kind == "lan" else set())
                        group = known_keys.setdefault(checks, ([], []))
                        group[0].append(key)
                        group[1].extend(known)
                        self.attribution.setdefault((profile, key), (pay[key], known))
                    elif kind == "raw":
                        # Files of their own: checked apart from the others
                        # in any chunk.  A script's text relaxes the canary
                        # for its whole boot, the DNS server's lines the LAN.
                        # (A script's file is the same on every profile.)
                        base = sub.split(":")[0]
                        if base == "script" and profile != "defaults":
                            continue
                        raws[key] = sub
                        (script if base == "script" else lan if base == "dnsmasq"
                         else plain).append(key)
                    elif kind == "solo":
                        if profile == "defaults":
                            jobs.append(Node(self, profile, label, pay, [key], True))
                    elif kind == "lan":
                        lan.append(key)
                    else:
                        plain.append(key)
                # Other neighbours for every round: no two keys always share a chunk.
                shift = (sum(label.encode()) * 7) % max(1, len(plain))
                plain = plain[shift:] + plain[:shift]
                for i in range(0, len(plain), chunk):
                    jobs.append(Node(self, profile, label, pay, plain[i:i + chunk], raw=raws))
                if lan:
                    jobs.append(Node(self, profile, label, pay, lan, True, raws))
                if script:
                    jobs.append(Node(self, profile, label, pay, script, raw=raws))
                # Keys of known findings apart, those that may fail the same
                # checks together.
                for checks, (ks, rows) in known_keys.items():
                    jobs.append(Node(self, profile, label, pay, ks, "lan" in checks, None, rows))
        # Each key of a known finding once on its own, with the first payload
        # it is known for: whether it still fails.
        for (profile, key), (payload, rows) in self.attribution.items():
            lan_known = "lan" in {r[2] for r in rows} or self.kind_of(key)[0] == "lan"
            node = Node(self, profile, payload, {key: payload}, [key], lan_known, None, rows)
            node.attribution = True
            jobs.append(node)
        return jobs

    def run(self):
        start = self.start = time.time()
        keys = collected_keys()
        if self.args.keys:
            keys = [k for k in keys if k in self.args.keys.split(",")] or self.args.keys.split(",")
        if self.args.payload:
            self.payloads = {k: v for k, v in self.payloads.items() if k in self.args.payload}
            self.classes = {c: [n for n in ns if n in self.payloads]
                            for c, ns in self.classes.items()}
            self.classes = {c: ns for c, ns in self.classes.items() if ns}
        if self.args.profile:
            self.profiles = {k: v for k, v in self.profiles.items() if k in self.args.profile}
        if self.args.show:
            value = self.payloads[next(iter(self.payloads))]
            profile = next(iter(self.profiles))
            self.boot(profile, [(k, value) for k in keys], dump=True)
            return 0
        # The factory boot of each profile: what every other boot is held against.
        baselines = {p: self.pool.submit(self.boot, p, []) for p in self.profiles}
        self.baseline = {p: f.result() for p, f in baselines.items()}
        for profile, r in self.baseline.items():
            bad = r.failed()
            if bad:
                print("FAIL - %s: the factory boot itself fails: %s" % (profile, bad))
                print("sweep: no key tried")
                print("0 passed, 1 failed")
                return 1
        jobs = self.plan(keys)
        tried = sum(len(j.keys) for j in jobs if not j.attribution)
        # The first round first: the keys whose own settings make rules are
        # found there, so that the other rounds' chunks need no splitting
        # for those rules.
        first = self.rounds()[0][0]
        self.run_all([j for j in jobs if j.label == first and not j.attribution])
        self.run_all([j for j in jobs if j.label != first or j.attribution])
        self.pool.shutdown()
        failed_triples = set()
        for profile, pay, ks, failed in self.findings:
            for k in ks:
                failed_triples.add((profile, pay[k], k))
        for row in self.known:
            if tuple(row) not in self.known_tried:
                continue
            if tuple(row) in self.known_seen:
                print("known - %s with %s: %s still fails (%s)" % (row[0], row[1], row[2],
                                                                   row[3] if len(row) > 3 else ""))
            else:
                print("mended? - %s with %s: %s no longer fails: remove its line from "
                      "known_findings.txt" % (row[0], row[1], row[2]))
        print("sweep (%s): %d keys, %d payloads in %d classes, %d profiles: %d values tried in "
              "%d boots (%s), %d s" % (
            "full" if self.args.full else "quick", len(keys), len(self.payloads),
            len(self.classes), len(self.profiles), tried, self.boots,
            ", ".join("%d %s" % (n, w) for w, n in sorted(self.why.items())), time.time() - start))
        print("%d passed, %d failed" % (tried - len(failed_triples), len(failed_triples)))
        return 1 if self.findings else 0


def main():
    ap = argparse.ArgumentParser()
    # The cores this process may use (an affinity or a container's limit),
    # not every core of the machine.
    cores = len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else os.cpu_count()
    ap.add_argument("--jobs", type=int, default=max(4, min(16, 3 * (cores or 2))))
    ap.add_argument("--full", action="store_true",
                    help="every payload for every key (default: one of each class)")
    ap.add_argument("--chunk", type=int, default=0,
                    help="keys booted together at first (default: all of a kind)")
    ap.add_argument("--group", type=int, default=0,
                    help="explain a chunk's extra rules by groups of N keys set to 0 and 1 "
                         "(default: by the keys found to make rules on their own)")
    ap.add_argument("--payload", action="append")
    ap.add_argument("--profile", action="append")
    ap.add_argument("--keys")
    ap.add_argument("--verbose", action="store_true", help="say why each chunk is split")
    ap.add_argument("--show", action="store_true",
                    help="one boot of the keys with the first payload, all it prints and its files")
    return Sweep(ap.parse_args()).run()


if __name__ == "__main__":
    sys.exit(main())
