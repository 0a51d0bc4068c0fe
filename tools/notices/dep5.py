"""Machine-readable Debian copyright files (DEP-5, copyright-format 1.0): reading, writing,
carrying a source package's paragraphs into the package's own file, and the checks the
format asks for.

A paragraph is a list of (field, value) pairs; a value keeps its continuation lines as
they are written (each starts with a space), so text passes through unchanged.
"""

import re
import textwrap

FORMAT = "https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"


def parse(text):
    """The paragraphs of a deb822 text: [[(field, value)]]; comment lines (#) are dropped."""
    paragraphs = []
    current = []
    for line in text.splitlines():
        if line.startswith("#"):
            continue
        if not line.strip():
            if current:
                paragraphs.append(current)
            current = []
        elif line[0] in " \t":
            if not current:
                raise ValueError(f"a continuation line with no field before it: {line!r}")
            field, value = current[-1]
            current[-1] = (field, value + "\n" + line.rstrip())
        else:
            if ":" not in line:
                raise ValueError(f"not a field: {line!r}")
            field, value = line.split(":", 1)
            current.append((field.strip(), value.strip()))
    if current:
        paragraphs.append(current)
    return paragraphs


def is_dep5(text):
    paragraphs = parse_or_none(text)
    return bool(paragraphs) and get(paragraphs[0], "Format").startswith(
        ("https://www.debian.org/doc/packaging-manuals/copyright-format/1.0",
         "http://www.debian.org/doc/packaging-manuals/copyright-format/1.0"))


def parse_or_none(text):
    try:
        return parse(text)
    except ValueError:
        return None


def get(paragraph, field, default=""):
    for name, value in paragraph:
        if name.lower() == field.lower():
            return value
    return default


def write(paragraphs):
    out = []
    for paragraph in paragraphs:
        out.append("\n".join(f"{field}: {value}" if value and not value.startswith("\n")
                             else f"{field}:{value}" for field, value in paragraph))
    return "\n\n".join(out) + "\n"


def short_names(license_value):
    """The licence names of a License field's first line: "GPL-2+ or Expat" gives GPL-2+ and
    Expat; "GPL-2+ with OpenSSL exception" is one name."""
    first = license_value.split("\n", 1)[0]
    return [n.strip() for n in re.split(r",|\s+(?:or|and)\s+", first.strip()) if n.strip()]


def text_of(license_value):
    return license_value.split("\n", 1)[1] if "\n" in license_value else ""


def rename(license_value, names):
    """The License field with the short names in NAMES ({old: new}) renamed."""
    first, _, rest = license_value.partition("\n")
    for old, new in names.items():
        first = re.sub(r"(?<![\w.+~-])" + re.escape(old) + r"(?![\w.+~-])", new, first)
    return first + ("\n" + rest if rest else "")


def carry(paragraphs, folder, comment, licenses, only_files=None):
    """A source package's Files and License paragraphs, for another package's copyright
    file: its file patterns under FOLDER, COMMENT added to each Files paragraph, its licence
    short names renamed <name>~<folder> where LICENSES ({name: text}, updated) already has
    the name with another text. ONLY_FILES keeps only the Files paragraphs with that exact
    Files value (and the licences they name)."""
    body = paragraphs[1:]
    files = [p for p in body if get(p, "Files")]
    if only_files is not None:
        files = [p for p in files if get(p, "Files") == only_files]
    standalone = [p for p in body if not get(p, "Files") and get(p, "License")]
    wanted = {n for p in files for n in short_names(get(p, "License"))}
    renames = {}
    kept = []
    for p in standalone:
        name = get(p, "License").split("\n", 1)[0].strip()
        if name not in wanted:
            continue
        text = normalise(text_of(get(p, "License")))
        if name in licenses and licenses[name] != text:
            renames[name] = f"{name}~{folder.split('/')[-1]}"
        if renames.get(name, name) in licenses:
            continue
        licenses[renames.get(name, name)] = text
        kept.append(p)
    out = []
    for index, p in enumerate(files):
        patterns = " ".join(f"{folder}/{pattern}" for pattern in get(p, "Files").split())
        fields = [("Files", patterns)]
        for field, value in p:
            if field.lower() == "files" or (field.lower() == "comment" and index == 0):
                continue
            if field.lower() == "license":
                value = rename(value, renames)
            fields.append((field, value))
        if index == 0:
            # Who they are, once, before what their own first paragraph said.
            own = get(p, "Comment")
            fields.append(("Comment", paragraph_text(comment) + ("\n .\n" + own.lstrip("\n")
                                                                if own else "")))
        out.append(fields)
    for p in kept:
        out.append([(f, rename(v, renames) if f.lower() == "license" else v) for f, v in p])
    return out


def continuation(text):
    """TEXT as the continuation lines of a field: indented, blank lines as '.'."""
    return "\n".join(" " + line if line.strip() else " ." for line in text.splitlines())


def paragraph_text(text):
    """A field's value that is running text, wrapped, on lines of its own."""
    return "\n" + continuation(textwrap.fill(text, width=79, break_on_hyphens=False))


def normalise(text):
    return " ".join(text.split())


def problems(text):
    """What keeps TEXT from being a valid machine-readable copyright file: [message]."""
    paragraphs = parse_or_none(text)
    if paragraphs is None:
        return ["not deb822 paragraphs"]
    if not paragraphs or get(paragraphs[0], "Format") != FORMAT:
        return [f"the first paragraph has no Format: {FORMAT}"]
    found = []
    used = set()
    defined = {}
    for p in paragraphs[1:]:
        license_value = get(p, "License")
        if not license_value:
            found.append(f"a paragraph without License: {p[0][0]}: {p[0][1][:40]}")
            continue
        names = short_names(license_value)
        if get(p, "Files"):
            if not get(p, "Copyright"):
                found.append(f"Files: {get(p, 'Files')[:60]} has no Copyright")
            if not text_of(license_value):
                used.update(names)
        else:
            if len(names) != 1 or not text_of(license_value):
                found.append(f"a stand-alone License paragraph without its text: "
                             f"{license_value[:40]}")
                continue
            if names[0] in defined:
                found.append(f"the licence {names[0]} is given twice")
            defined[names[0]] = True
    for name in sorted(used - set(defined)):
        found.append(f"the licence {name} is named but its text is nowhere")
    return found
