#!/usr/bin/env python3
"""Fails when code/ breaks the layering or the written rules of docs/conventions.md.

The rules:
- a folder includes only from its own layer or from layers below it;
- only code/main/ itself and tests/main/ include code/main/ (the program's top is
  nobody's base);
- Qt is included only in a widgets/ folder, in code/main/main.cpp and in the
  Qt Gui folders (QT_GUI_FOLDERS), which include no Qt Widgets;
- a Qt Gui folder is included only by itself and by windows;
- operating-system headers are included only in code/platform/;
- no `catch (...)` swallows without a statement (it logs, rethrows or acts);
- the log line pieces (LOG_HELPERS) are defined once; no file keeps its own copy.

Usage: check-layers.py [CODE_FOLDER]   (default: the code/ folder beside scripts/;
       the includes of code/main/ are also checked in the tests/ folder beside it)
"""
import pathlib
import re
import sys

# Qt-free cores from the bottom up, then the windows from the bottom up.
CORE_ORDER = ["platform", "foundation", "fileops", "volume", "scan", "session", "ui",
              "savedscans", "storage", "apps", "overview", "cleanup", "schedule", "main"]
WIDGETS_ORDER = [f"{name}/widgets" for name in
                 ["ui", "savedscans", "storage", "apps", "overview", "cleanup", "schedule", "main"]]
# Folders of a core layer whose library needs Qt Gui (images) but no windows.
QT_GUI_FOLDERS = ("apps/icons/",)
QT_WIDGETS_HEADERS = ("QtWidgets/", "QWidget", "QApplication", "QDialog", "QMainWindow", "QAbstractButton",
                      "QPushButton", "QToolButton", "QLabel", "QLayout", "QBoxLayout", "QStyle", "QMessageBox")

# code/main/main.cpp is the program itself and sits on top of everything.
LAYERS = CORE_ORDER + WIDGETS_ORDER + ["program"]

# Headers of the operating system and the C library's system interfaces, and the
# standard C++ headers that reach the file system themselves.
SYSTEM_PREFIXES = ("sys/", "linux/", "asm/", "netinet/", "arpa/", "net/", "bits/")
SYSTEM_HEADERS = {
    "unistd.h", "fcntl.h", "dirent.h", "poll.h", "spawn.h", "pwd.h", "grp.h", "dlfcn.h",
    "pthread.h", "signal.h", "sched.h", "termios.h", "mntent.h", "langinfo.h", "locale.h",
    "libgen.h", "fnmatch.h", "glob.h", "netdb.h", "syslog.h", "utime.h", "wait.h", "err.h",
    "ftw.h", "fts.h", "link.h", "elf.h", "execinfo.h", "ifaddrs.h", "semaphore.h",
    "malloc.h", "mqueue.h", "shadow.h", "utmp.h", "paths.h", "filesystem", "fstream",
}

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')

# A catch (...) whose body holds nothing but blanks and comments.
EMPTY_CATCH_ALL = re.compile(r'catch\s*\(\s*\.\.\.\s*\)\s*\{(?:\s|//[^\n]*|/\*.*?\*/)*\}', re.S)

# The central pieces of log lines, and where they live.
LOG_HELPERS_HOME = "foundation/log_text.h"
LOG_HELPERS = ("Quoted", "TrueFalse", "ElapsedMs")
# A definition of one of them by name, or a function whose whole body does what
# Quoted or TrueFalse does under another name.
LOG_HELPER_DEFINITION = re.compile(
    r'^[ \t]*(?:static\s+|inline\s+)*[\w:<>*& ]*?\b(' + "|".join(LOG_HELPERS) + r')\s*\([^;{)]*\)\s*\{', re.M)
LOG_HELPER_BODY = re.compile(
    r'\)\s*(?:const\s*)?\{\s*return\s+(?:\w+\s*\?\s*"True"\s*:\s*"False"'
    r'|"\\""\s*\+\s*\w+\s*\+\s*"\\"")\s*;\s*\}')


def line_of(text: str, offset: int) -> int:
    return text.count("\n", 0, offset) + 1


def code_faults(relative: pathlib.PurePosixPath, text: str) -> list[str]:
    """The faults of a file's code beyond its includes."""
    faults = []
    for match in EMPTY_CATCH_ALL.finditer(text):
        faults.append(f"{relative}:{line_of(text, match.start())}: an empty catch (...) swallows without a log")
    if str(relative) != LOG_HELPERS_HOME:
        copies = {line_of(text, match.start(1)): match.group(1) for match in LOG_HELPER_DEFINITION.finditer(text)}
        for match in LOG_HELPER_BODY.finditer(text):
            copies.setdefault(line_of(text, match.start()), "a log helper")
        for number, name in sorted(copies.items()):
            faults.append(f"{relative}:{number}: a private copy of {name} (use {LOG_HELPERS_HOME})")
    return faults


def layer_of(relative: pathlib.PurePosixPath) -> str | None:
    parts = relative.parts
    if str(relative) == "main/main.cpp":
        return "program"
    if len(parts) >= 3 and parts[1] == "widgets":
        name = f"{parts[0]}/widgets"
    else:
        name = parts[0]
    return name if name in LAYERS else None


def check(code: pathlib.Path) -> list[str]:
    faults = []
    for path in sorted(code.rglob("*")):
        if path.suffix not in (".h", ".cpp", ".in") or not path.is_file():
            continue
        relative = pathlib.PurePosixPath(path.relative_to(code).as_posix())
        own = layer_of(relative)
        if own is None:
            faults.append(f"{relative}: folder not in the layer order of docs/conventions.md")
            continue
        in_widgets = own.endswith("/widgets") or own == "program"
        in_qt_gui = str(relative).startswith(QT_GUI_FOLDERS)
        text = path.read_text(errors="replace")
        faults.extend(code_faults(relative, text))
        for number, line in enumerate(text.splitlines(), 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            kind, header = match.groups()
            where = f"{relative}:{number}: {line.strip()}"
            if kind == '"':
                if header.startswith(QT_GUI_FOLDERS) and not (in_widgets or in_qt_gui):
                    faults.append(f"{where}: only windows include the Qt Gui folder of {header}")
                    continue
                target = layer_of(pathlib.PurePosixPath(header))
                if header.startswith("main/") and not str(relative).startswith("main/"):
                    faults.append(f"{where}: only code/main/ includes code/main/")
                    continue
                if target is None:
                    continue  # a generated header or one of the same folder
                if LAYERS.index(target) > LAYERS.index(own):
                    faults.append(f"{where}: {own} may not include the higher layer {target}")
                continue
            if header.startswith("Q") and not in_widgets:
                if not in_qt_gui:
                    faults.append(f"{where}: Qt outside a widgets/ folder")
                elif header.startswith(QT_WIDGETS_HEADERS):
                    faults.append(f"{where}: Qt Widgets in a Qt Gui folder")
            if own != "platform" and (header.startswith(SYSTEM_PREFIXES) or header in SYSTEM_HEADERS):
                faults.append(f"{where}: operating-system header outside code/platform/")
    return faults


def check_tests(tests: pathlib.Path) -> list[str]:
    """Only the tests of code/main/ include code/main/."""
    faults = []
    for path in sorted(tests.rglob("*")):
        if path.suffix not in (".h", ".cpp") or not path.is_file():
            continue
        relative = pathlib.PurePosixPath(path.relative_to(tests.parent).as_posix())
        if relative.parts[1] in ("main", "data"):
            continue
        for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
            match = INCLUDE.match(line)
            if match and match.group(1) == '"' and match.group(2).startswith("main/"):
                faults.append(f"{relative}:{number}: {line.strip()}: only code/main/ and tests/main/ include code/main/")
    return faults


def main() -> int:
    code = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent / "code"
    faults = check(code)
    tests = code.parent / "tests"
    if tests.is_dir():
        faults += check_tests(tests)
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} layering fault(s)")
        return 1
    print("layers kept")
    return 0


if __name__ == "__main__":
    sys.exit(main())
