#!/usr/bin/env python3
"""Fails when an include in code/ breaks the layering of docs/conventions.md.

Four rules:
- a folder includes only from its own layer or from layers below it;
- Qt is included only in a widgets/ folder, in code/main/main.cpp and in the
  Qt Gui folders (QT_GUI_FOLDERS), which include no Qt Widgets;
- a Qt Gui folder is included only by itself and by windows;
- operating-system headers are included only in code/platform/.

Usage: check-layers.py [CODE_FOLDER]   (default: the code/ folder beside scripts/)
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
        for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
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


def main() -> int:
    code = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent / "code"
    faults = check(code)
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} layering fault(s)")
        return 1
    print("layers kept")
    return 0


if __name__ == "__main__":
    sys.exit(main())
