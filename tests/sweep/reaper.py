#!/usr/bin/env python3
"""Runs a command as a child subreaper and notes every process below it that
died of a crash signal.

    reaper.py LOG COMMAND...

Daemons started by the command are orphaned when they detach and come back
to this process instead of the sandbox's process 1; a process ended by
SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGSYS or SIGTRAP gets the line
"crash PID NAME SIGNAL" in LOG.  (A daemon stopped on purpose gets SIGTERM
or SIGKILL, which are no crash.)  Exits with the command's status once the
command has ended.
"""
import ctypes
import os
import signal
import sys

PR_SET_CHILD_SUBREAPER = 36
CRASHES = {signal.SIGSEGV, signal.SIGBUS, signal.SIGILL, signal.SIGFPE, signal.SIGABRT,
           signal.SIGSYS, signal.SIGTRAP}


def name_of(pid):
    try:
        with open("/proc/%d/comm" % pid) as f:
            return f.read().strip()
    except OSError:
        return "?"


def main():
    log, command = sys.argv[1], sys.argv[2:]
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
        print("reaper: cannot become a subreaper", file=sys.stderr)
        return 125
    child = os.fork()
    if child == 0:
        os.execvp(command[0], command)
    status = 125
    with open(log, "a", buffering=1) as out:
        while True:
            try:
                info = os.waitid(os.P_ALL, 0, os.WEXITED | os.WNOWAIT)
            except ChildProcessError:
                break
            if info is None:
                continue
            pid = info.si_pid
            killed = info.si_code in (os.CLD_KILLED, os.CLD_DUMPED)
            if killed and info.si_status in CRASHES:
                out.write("crash %d %s %s\n" % (pid, name_of(pid),
                                                signal.Signals(info.si_status).name))
            _, raw = os.waitpid(pid, 0)
            if pid == child:
                status = os.waitstatus_to_exitcode(raw)
                if status < 0:
                    status = 128 - status
                break
    return status


if __name__ == "__main__":
    sys.exit(main())
