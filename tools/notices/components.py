"""The two files the notices are made from, read the same way by every notices tool:

- the table of components (packaging/notices/components): per Debian source package, when
  it counts as built in, what its licence asks, its name;
- a program's list of what it has built in (written by tools/notices/built-in, one per
  shipped program): per source package, its version, how it came in, its copyright file.

A list is tab-separated text:

  program <TAB> brelloq-cli
  <source> <TAB> <version> <TAB> linked|included <TAB> <copyright file> <TAB> <files>

"linked" when an archive member or an object of the source package is linked in (files:
every such archive and object, separated by spaces), "included" when only its headers were
compiled in (files: the first of them). A file whose package was not found is listed alone,
with source "?" and version "-".
"""

import dataclasses

COUNTS = ("linked", "included")
OWES = ("notice", "gcc-exception", "nothing", "platform")
UNKNOWN = "?"


@dataclasses.dataclass
class Component:
    source: str
    counts: str
    owes: str
    name: str
    why: str


@dataclasses.dataclass
class Part:
    source: str
    version: str
    how: str
    copyright: str
    files: str


@dataclasses.dataclass
class Program:
    name: str
    parts: list


def read_table(path):
    """The table as {source package: Component}; raises ValueError on a malformed line."""
    table = {}
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            if not line.strip() or line.lstrip().startswith("#"):
                continue
            cells = [c.strip() for c in line.rstrip("\n").split("|")]
            if len(cells) != 5:
                raise ValueError(f"{path}:{number}: five columns separated by | expected")
            source, counts, owes, name, why = cells
            if counts not in COUNTS or owes not in OWES or not name:
                raise ValueError(f"{path}:{number}: counts is one of {COUNTS}, owes one of "
                                 f"{OWES}, and a name is given")
            if owes == "nothing" and not why:
                raise ValueError(f"{path}:{number}: a component that owes nothing says why")
            if source in table:
                raise ValueError(f"{path}:{number}: {source} is named twice")
            table[source] = Component(source, counts, owes, name, why)
    return table


def write_list(path, program, parts):
    with open(path, "w", encoding="utf-8") as f:
        f.write(f"program\t{program}\n")
        for p in sorted(parts, key=lambda p: (p.source, p.files)):
            f.write(f"{p.source}\t{p.version}\t{p.how}\t{p.copyright}\t{p.files}\n")


def read_list(path):
    with open(path, encoding="utf-8") as f:
        lines = [line.rstrip("\n") for line in f if line.strip()]
    if not lines or not lines[0].startswith("program\t"):
        raise ValueError(f"{path}: not a list of built-in parts (no program line)")
    parts = []
    for line in lines[1:]:
        cells = line.split("\t")
        if len(cells) != 5 or cells[2] not in COUNTS:
            raise ValueError(f"{path}: malformed line: {line}")
        parts.append(Part(*cells))
    return Program(lines[0].split("\t", 1)[1], parts)


@dataclasses.dataclass
class Counted:
    """A source package that is built into at least one program, as the table judges it."""
    component: Component
    version: str
    copyright: str
    programs: list  # the programs' names, in the order given
    linked: bool  # in at least one program through an archive or object


def counted(table, programs):
    """The components built into the programs, in the table's order, and the problems found:
    parts whose package is unknown, or missing from the table, or two versions of one."""
    problems = []
    found = {}
    for program in programs:
        for part in program.parts:
            if part.source == UNKNOWN:
                problems.append(f"{program.name}: {part.files} is built in, but no Debian "
                                f"package holds it")
                continue
            component = table.get(part.source)
            if component is None:
                problems.append(f"{program.name}: the source package {part.source} "
                                f"({part.files}) is built in, but packaging/notices/"
                                f"components has no line for it")
                continue
            if component.counts == "linked" and part.how != "linked":
                continue
            entry = found.get(part.source)
            if entry is None:
                entry = found[part.source] = Counted(component, part.version, part.copyright,
                                                     [], False)
            elif entry.version != part.version:
                problems.append(f"{part.source} is built in at two versions, {entry.version} "
                                f"and {part.version}")
            if program.name not in entry.programs:
                entry.programs.append(program.name)
            entry.linked = entry.linked or part.how == "linked"
    order = list(table)
    result = sorted(found.values(), key=lambda c: order.index(c.component.source))
    return result, problems


def read_text(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        return f.read()


def program_names(names):
    """brelloq and brelloq-cli; a, b and c."""
    names = list(names)
    if len(names) == 1:
        return names[0]
    return ", ".join(names[:-1]) + " and " + names[-1]
