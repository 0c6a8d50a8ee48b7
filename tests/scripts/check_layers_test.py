#!/usr/bin/env python3
"""Runs scripts/check-layers.py on small code trees made for each rule."""
import importlib.util
import pathlib
import sys
import tempfile
import unittest

SCRIPT = pathlib.Path(__file__).resolve().parents[2] / "scripts" / "check-layers.py"
spec = importlib.util.spec_from_file_location("check_layers", SCRIPT)
check_layers = importlib.util.module_from_spec(spec)
spec.loader.exec_module(check_layers)

LOG = 'LogDiagnostic("Category", DescribeException(std::current_exception()));'

# (file under code/, its text, the piece of the fault it must raise, or None for none)
CASES = [
    # code/main/ is included only by itself
    ("cleanup/widgets/clean.h", '#include "main/delete_request.h"\n', "only code/main/ includes code/main/"),
    ("storage/read.cpp", '#include "main/node_data.h"\n', "only code/main/ includes code/main/"),
    ("main/widgets/window.cpp", '#include "main/node_data.h"\n', None),
    ("main/main.cpp", '#include "main/startup.h"\n', None),
    ("main/startup.cpp", '#include "main/widgets/window.h"\n', "may not include the higher layer"),
    ("scan/tree.cpp", '#include "session/scan_session.h"\n', "may not include the higher layer"),
    # an empty catch (...)
    ("storage/a.cpp", "void F() {\n    try {\n        G();\n    } catch (...) {\n    }\n}\n", "empty catch (...)"),
    ("storage/b.cpp", "void F() {\n    try { G(); } catch ( ... ) {}\n}\n", "empty catch (...)"),
    ("storage/c.cpp", "void F() {\n    try {\n        G();\n    } catch (...) {\n        // Nothing to do.\n"
     "        /* really */\n    }\n}\n", "empty catch (...)"),
    ("storage/d.cpp", f"void F() {{\n    try {{\n        G();\n    }} catch (...) {{\n        // Logged.\n"
     f"        {LOG}\n    }}\n}}\n", None),
    ("storage/e.cpp", "void F() {\n    try {\n        G();\n    } catch (...) {\n        throw;\n    }\n}\n", None),
    ("storage/f.cpp", "int F() {\n    try {\n        return G();\n    } catch (...) {\n        return 0;\n    }\n}\n",
     None),
    ("storage/g.cpp", "void F() {\n    try {\n        G();\n    } catch (const std::logic_error&) {\n    }\n}\n", None),
    # private copies of the log helpers
    ("schedule/run.cpp", 'std::string Quoted(const std::string& text) {\n    return "\\"" + text + "\\"";\n}\n',
     "a private copy of Quoted"),
    ("schedule/run2.cpp", 'static inline std::string ElapsedMs(uint64_t a, uint64_t b) {\n    return {};\n}\n',
     "a private copy of ElapsedMs"),
    ("fileops/delete.cpp", 'const char* BoolText(bool value) {\n    return value ? "True" : "False";\n}\n',
     "a private copy of a log helper"),
    ("storage/quote.cpp", 'std::string InQuotes(const std::string& s) { return "\\"" + s + "\\""; }\n',
     "a private copy of a log helper"),
    ("foundation/log_text.h", 'inline std::string Quoted(const std::string& text) {\n    return "\\"" + text + "\\"";\n}\n',
     None),
    ("storage/uses.cpp", 'void F(const std::string& path, bool on) {\n    LogDiagnostic("C", "Path=" + Quoted(path) + '
     '"; On=" + TrueFalse(on));\n    if (Quoted(path).empty()) {\n    }\n}\n', None),
    ("storage/declares.h", 'std::string Quoted(const std::string& text);\n', None),
    ("storage/csv.cpp", 'std::string CsvQuote(std::string_view s) {\n    return "\\"" + std::string(s) + "\\"";\n}\n',
     None),
]


class CheckLayersTest(unittest.TestCase):
    def test_each_case_raises_exactly_its_fault(self):
        for relative, text, expected in CASES:
            with self.subTest(file=relative), tempfile.TemporaryDirectory() as folder:
                path = pathlib.Path(folder, relative)
                path.parent.mkdir(parents=True)
                path.write_text(text)
                faults = check_layers.check(pathlib.Path(folder))
                if expected is None:
                    self.assertEqual(faults, [])
                else:
                    self.assertEqual(len(faults), 1, faults)
                    self.assertIn(expected, faults[0])
                    self.assertTrue(faults[0].startswith(relative + ":"), faults[0])

    def test_only_the_tests_of_main_include_main(self):
        cases = [("cleanup/widgets/clean_test.cpp", True), ("main/startup_test.cpp", False),
                 ("main/widgets/window_test.cpp", False), ("support/helper.h", True)]
        for relative, refused in cases:
            with self.subTest(file=relative), tempfile.TemporaryDirectory() as folder:
                path = pathlib.Path(folder, "tests", relative)
                path.parent.mkdir(parents=True)
                path.write_text('#include "scan/tree.h"\n#include "main/node_data.h"\n')
                faults = check_layers.check_tests(pathlib.Path(folder, "tests"))
                self.assertEqual(faults, [f"tests/{relative}:2: #include \"main/node_data.h\": only code/main/ "
                                          "and tests/main/ include code/main/"] if refused else [])

    def test_a_fault_names_its_line(self):
        with tempfile.TemporaryDirectory() as folder:
            path = pathlib.Path(folder, "storage/a.cpp")
            path.parent.mkdir(parents=True)
            path.write_text("// one\n// two\nvoid F() {\n    try {\n        G();\n    } catch (...) {\n    }\n}\n")
            self.assertEqual(check_layers.check(pathlib.Path(folder)),
                             ["storage/a.cpp:6: an empty catch (...) swallows without a log"])


if __name__ == "__main__":
    sys.exit(unittest.main())
