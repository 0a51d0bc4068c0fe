#!/usr/bin/env python3
"""The notices check fails when a part built into a program lacks its notice: it passes on
the build's own notices, and fails on copies where a section, a copyright text, a Debian
copyright paragraph, a Built-Using entry or the table's line is missing, and where a program
has a library built in that nothing mentions. Run by ctest with the arguments of the
notices test (cmake/Notices.cmake):

  check_notices_test.py --table TABLE --notices FILE [--copyright FILE --built-using FILE]
                        LIST...
"""

import argparse
import os
import re
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
CHECK = os.path.join(HERE, "..", "..", "tools", "notices", "check-notices")
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools", "notices"))
import components  # noqa: E402

ARGS = None


def run_check(table, notices, lists, copyright_file=None, built_using=None):
    command = [CHECK, "--table", table, "--notices", notices]
    if copyright_file:
        command += ["--copyright", copyright_file, "--built-using", built_using]
    result = subprocess.run(command + lists, capture_output=True, text=True)
    return result.returncode, result.stderr


class NoticesCheck(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.TemporaryDirectory()
        self.addCleanup(self.work.cleanup)
        table = components.read_table(ARGS.table)
        programs = [components.read_list(p) for p in ARGS.lists]
        built_in, problems = components.counted(table, programs)
        self.assertEqual(problems, [])
        self.built_in = [e for e in built_in if e.component.owes != "platform"]
        self.assertTrue(self.built_in, "the programs have nothing built in: no lists?")

    def copy(self, path, text):
        out = os.path.join(self.work.name, os.path.basename(path))
        with open(out, "w", encoding="utf-8") as f:
            f.write(text)
        return out

    def check(self, table=None, notices=None, lists=None, copyright_file=None,
              built_using=None):
        debian = ARGS.copyright is not None
        return run_check(table or ARGS.table, notices or ARGS.notices, lists or ARGS.lists,
                         (copyright_file or ARGS.copyright) if debian else None,
                         (built_using or ARGS.built_using) if debian else None)

    def assert_fails(self, expected, **files):
        status, errors = self.check(**files)
        self.assertEqual(status, 1, errors)
        self.assertIn(expected, errors)

    def test_the_builds_notices_pass(self):
        status, errors = self.check()
        self.assertEqual(status, 0, errors)

    def test_a_missing_section_fails(self):
        notices = components.read_text(ARGS.notices)
        for entry in self.built_in:
            mark = f"Debian source package {entry.component.source}, version {entry.version}\n"
            self.assertIn(mark, notices)
            self.assert_fails(f"no section for {entry.component.name}",
                              notices=self.copy(ARGS.notices, notices.replace(mark, "")))

    def test_a_missing_copyright_text_fails(self):
        notices = components.read_text(ARGS.notices)
        for entry in self.built_in:
            if entry.component.owes != "notice":
                continue
            text = components.read_text(entry.copyright).rstrip("\n")
            lines = text.splitlines()
            # Its last line with words in it gone: the licence text is no longer whole.
            last = max(i for i, line in enumerate(lines) if re.search(r"\w{3}", line))
            cut = "\n".join(lines[:last] + lines[last + 1:])
            self.assertIn(text, notices)
            self.assert_fails(f"lacks its copyright file {entry.copyright}",
                              notices=self.copy(ARGS.notices, notices.replace(text, cut)))

    def test_a_library_nothing_mentions_fails(self):
        # A library linked in, known to the table, with no notice anywhere.
        table = components.read_text(ARGS.table) + \
            "libogg | linked | notice | libogg, the Ogg container library |\n"
        listed = components.read_text(ARGS.lists[0]).rstrip("\n") + \
            "\nlibogg\t1.3.5-3\tlinked\t/usr/share/doc/libogg-dev/copyright\tlibogg.a\n"
        self.assert_fails("no section for libogg",
                          table=self.copy(ARGS.table, table),
                          lists=[self.copy(ARGS.lists[0], listed)] + ARGS.lists[1:])

    def test_a_library_the_table_does_not_name_fails(self):
        lines = components.read_text(ARGS.table).splitlines(keepends=True)
        for entry in self.built_in:
            source = entry.component.source
            kept = "".join(line for line in lines if not line.startswith(source + " "))
            self.assert_fails(f"the source package {source} (",
                              table=self.copy(ARGS.table, kept))

    def test_a_file_no_package_holds_fails(self):
        listed = components.read_text(ARGS.lists[0]).rstrip("\n") + \
            "\n?\t-\tlinked\t-\t/opt/somewhere/libfoo.a\n"
        self.assert_fails("/opt/somewhere/libfoo.a is built in, but no Debian package",
                          lists=[self.copy(ARGS.lists[0], listed)] + ARGS.lists[1:])

    def test_a_missing_debian_paragraph_fails(self):
        if ARGS.copyright is None:
            self.skipTest("no Debian package on this platform")
        text = components.read_text(ARGS.copyright)
        paragraphs = text.split("\n\n")
        for entry in self.built_in:
            folder = f"built-in/{entry.component.source}/"
            kept = "\n\n".join(p for p in paragraphs if not p.startswith("Files: " + folder))
            self.assert_fails(f"no paragraph for {entry.component.name}",
                              copyright_file=self.copy(ARGS.copyright, kept))

    def test_a_copyright_file_that_is_not_dep5_fails(self):
        if ARGS.copyright is None:
            self.skipTest("no Debian package on this platform")
        text = components.read_text(ARGS.copyright)
        # The first stand-alone licence paragraph gone: its name is used, its text nowhere.
        broken = re.sub(r"\n\nLicense: ([^\n]+)\n( [^\n]*\n)+", "\n", text, count=1)
        self.assertNotEqual(broken, text)
        self.assert_fails("is named but its text is nowhere",
                          copyright_file=self.copy(ARGS.copyright, broken))

    def test_a_missing_built_using_entry_fails(self):
        if ARGS.copyright is None:
            self.skipTest("no Debian package on this platform")
        value = components.read_text(ARGS.built_using).strip()
        for entry in self.built_in:
            item = f"{entry.component.source} (= {entry.version})"
            self.assertIn(item, value)
            kept = ", ".join(i for i in value.split(", ") if i != item)
            self.assert_fails(f"does not name {item}",
                              built_using=self.copy(ARGS.built_using, kept + "\n"))


class BuiltIn(unittest.TestCase):
    """What tools/notices/built-in reads from a linker's map and the dependency files."""

    def test_archives_objects_and_headers_are_traced_to_their_packages(self):
        with tempfile.TemporaryDirectory() as work:
            objects = os.path.join(work, "CMakeFiles", "own.dir")
            os.makedirs(objects)
            with open(os.path.join(objects, "main.cpp.o.d"), "w") as f:
                f.write("CMakeFiles/own.dir/main.cpp.o: main.cpp \\\n /usr/include/stdio.h "
                        "/usr/include/linux/limits.h\n")
            with open(os.path.join(work, "program.map"), "w") as f:
                f.write("Archive member included to satisfy reference by file (symbol)\n\n"
                        "/usr/lib/x86_64-linux-gnu/libc_nonshared.a(atexit.oS)\n"
                        "                              main.o (atexit)\n"
                        "/opt/nowhere/libelse.a(else.o)\n"
                        "                              main.o (else)\n\n"
                        "Merging program properties\n\n"
                        "Removed property 0xc0000002 to merge a.o (not found) and b.o (0x3)\n\n"
                        "Memory Configuration\n\n"
                        "LOAD CMakeFiles/own.dir/main.cpp.o\n"
                        "LOAD /usr/lib/x86_64-linux-gnu/libc_nonshared.a\n")
            listed = os.path.join(work, "program.parts")
            subprocess.run([os.path.join(HERE, "..", "..", "tools", "notices", "built-in"),
                            "--program", "program", "--map", os.path.join(work, "program.map"),
                            "--link-dir", work, "--own", work, "--output", listed], check=True)
            program = components.read_list(listed)
        found = {(p.source, p.how, p.files) for p in program.parts}
        self.assertEqual(program.name, "program")
        self.assertIn(("?", "linked", "/opt/nowhere/libelse.a"), found)
        self.assertIn(("linux", "included", "/usr/include/linux/limits.h"), found)
        glibc = [p for p in program.parts if p.source == "glibc"]
        self.assertEqual(len(glibc), 1)
        self.assertEqual(glibc[0].how, "linked")
        self.assertEqual(glibc[0].files, "/usr/lib/x86_64-linux-gnu/libc_nonshared.a")
        self.assertEqual(len(found), 3, found)  # main.cpp and the merged properties are not


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--table", required=True)
    parser.add_argument("--notices", required=True)
    parser.add_argument("--copyright")
    parser.add_argument("--built-using")
    parser.add_argument("lists", nargs="+")
    ARGS = parser.parse_args()
    unittest.main(argv=[sys.argv[0], "-v"])


if __name__ == "__main__":
    main()
