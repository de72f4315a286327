#!/usr/bin/env python3
"""Checks that the build graph says what the code does.

Reads the quoted #include lines of every file below src/ and the dependencies
that each module's CMakeLists.txt declares (ondri_module DEPS and TEST_DEPS,
and target_link_libraries of the helper libraries in tools/), and fails when

  - a file includes a header of a module that its own module does not declare
    as a dependency of its own (a test file may also use its TEST_DEPS; what a
    dependency depends on does not count), or
  - the modules' includes (tests aside) or their declared dependencies form a
    cycle, or
  - a module reaches, through its declared dependencies and theirs, a module
    its layer may not reach: no module of the game's data reaches an engine,
    a command, the app or the window framework; the framework reaches the
    shared support modules alone; and the tests of the game's data and of the
    engines reach no command or app module (a test that needs the dispatcher
    lives in src/commands), or
  - a module is in no layer, or the layer table names a module that no
    CMakeLists.txt defines.

The layers and their modules are the table of src/README.md ("The module
map"), read here, so that the page and the check cannot say different things.

A module is a folder with a CMakeLists.txt calling ondri_module; its target is
ondri_<path below src with '/' as '_'>. Prints one line per fault; exit 1 when
there is any.

  scripts/check-build-graph.py [source-root]
"""

import pathlib
import re
import sys

ROOT = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).parent.parent).resolve()
SRC = ROOT / "src"
TOOLS = ROOT / "tools"
# The folders quoted includes are found below (the include directories the
# targets declare).
INCLUDE_ROOTS = [SRC, TOOLS, TOOLS / "testing"]
SOURCE_SUFFIXES = {".cpp", ".hpp", ".cc", ".h"}

# The layers, lowest first. A module reaches only modules of its own layer or a
# lower one (the framework: the support layer alone). Modules of tools/ are
# test helpers and stand outside the layers. Which modules each layer holds is
# the table of MODULE_MAP.
SUPPORT = "the support modules"
GAME_DATA = "the game's data and the system"
ENGINES = "the engines"
COMMANDS = "the commands"
APP = "the app"
FRAMEWORK = "the window framework"
LAYER_ORDER = [SUPPORT, GAME_DATA, ENGINES, COMMANDS, APP]
MODULE_MAP = SRC / "README.md"
TABLE_MARK = "<!-- The layer table:"


def read_layers():
    """The layer table of MODULE_MAP: {layer: [target or 'prefix*', ...]}, in
    the table's order, and the faults of the table itself."""
    layers, faults = {}, []
    where = MODULE_MAP.relative_to(ROOT)
    lines = MODULE_MAP.read_text().splitlines() if MODULE_MAP.is_file() else []
    if TABLE_MARK not in "\n".join(lines):
        return layers, [f"{where}: no layer table (a line starting {TABLE_MARK!r}, then the table)"]
    start = next(i for i, line in enumerate(lines) if line.startswith(TABLE_MARK))
    rows = []
    for line in lines[start + 1:]:
        if not line.strip() and not rows:
            continue
        if not line.startswith("|"):
            break
        rows.append(line)
    for line in rows[2:]:  # the header and its rule
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        name = cells[0]
        if name not in LAYER_ORDER + [FRAMEWORK]:
            faults.append(f"{where}: unknown layer {name!r}")
            continue
        layers[name] = re.findall(r"`(ondri[a-z0-9_]*\*?)`", cells[1] if len(cells) > 1 else "")
    order = [name for name in layers if name != FRAMEWORK]
    if order != [name for name in LAYER_ORDER if name in layers]:
        faults.append(f"{where}: the layers are not in the order " + ", ".join(LAYER_ORDER))
    for name in LAYER_ORDER + [FRAMEWORK]:
        if name not in layers:
            faults.append(f"{where}: no row for the layer {name!r}")
    return layers, faults


LAYERS, TABLE_FAULTS = read_layers()

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)
CALL = re.compile(r"\b(ondri_module|add_library|add_executable|target_link_libraries|target_sources)\s*\(([^)]*)\)")
KEYWORDS = {"PUBLIC", "PRIVATE", "INTERFACE", "STATIC", "SHARED", "MODULE", "OBJECT"}


def cmake_calls(path):
    text = re.sub(r"#[^\n]*", "", path.read_text())
    for match in CALL.finditer(text):
        yield match.group(1), match.group(2).split()


def is_test_file(path):
    name = path.name
    return (name.endswith("_test.cpp") or name.endswith("_test.hpp") or name.startswith("test_")
            or "probe" in path.parts)


class Module:
    def __init__(self, target, folder):
        self.target = target
        self.folder = folder
        self.deps = set()
        self.test_deps = set()
        self.sources = set()  # helper libraries: the files they build from


def read_modules():
    modules = {}
    for lists in sorted(SRC.rglob("CMakeLists.txt")):
        folder = lists.parent
        calls = list(cmake_calls(lists))
        if not any(name == "ondri_module" for name, _ in calls):
            # A folder of one program: its executable links what it uses.
            executables = [args[0] for name, args in calls if name == "add_executable" and args]
            if executables:
                module = Module(executables[0], folder)
                for name, args in calls:
                    if name == "target_link_libraries" and args[0] == executables[0]:
                        module.deps |= {a for a in args[1:] if a not in KEYWORDS}
                modules[module.target] = module
            continue
        for name, args in calls:
            if name != "ondri_module":
                continue
            rel = folder.relative_to(SRC).as_posix()
            module = Module("ondri_" + rel.replace("/", "_"), folder)
            # Every module's test program links the test helpers.
            module.test_deps.add("ondri_testing")
            group = None
            for arg in args:
                if arg in ("DEPS", "TEST_DEPS", "NO_TESTS"):
                    group = arg
                elif group == "DEPS":
                    module.deps.add(arg)
                elif group == "TEST_DEPS":
                    module.test_deps.add(arg)
            modules[module.target] = module
    for lists in sorted(TOOLS.rglob("CMakeLists.txt")):
        folder = lists.parent
        for name, args in cmake_calls(lists):
            if not args:
                continue
            target, rest = args[0], [a for a in args[1:] if a not in KEYWORDS]
            if name == "add_library" and target.startswith("ondri_"):
                modules[target] = Module(target, folder)
                modules[target].sources = {(folder / s).with_suffix("") for s in rest if "$" not in s}
            elif name == "target_sources" and target in modules:
                modules[target].sources |= {(folder / s).with_suffix("") for s in rest}
            elif name == "target_link_libraries" and target in modules:
                modules[target].deps |= set(rest)
    return modules


def owner_of(path, modules):
    """The module a file belongs to: the deepest src module folder holding it,
    or the tools library built from the file's source (or one beside it)."""
    best = None
    for module in modules.values():
        if module.sources:
            continue
        if path.is_relative_to(module.folder):
            if best is None or len(module.folder.parts) > len(best.folder.parts):
                best = module
    if best:
        return best
    stem = path.with_suffix("")
    for module in modules.values():
        if stem in module.sources:
            return module
    for module in modules.values():
        if any(s.parent == path.parent for s in module.sources):
            return module
    return None


def resolve(include, including_file):
    for base in [including_file.parent] + INCLUDE_ROOTS:
        candidate = base / include
        if candidate.is_file():
            return candidate.resolve()
    return None


def find_cycle(graph):
    """One cycle of the graph as a list of nodes, or None."""
    state = {}
    stack = []

    def visit(node):
        state[node] = "open"
        stack.append(node)
        for nxt in sorted(graph.get(node, ())):
            if state.get(nxt) == "open":
                return stack[stack.index(nxt):] + [nxt]
            if nxt not in state:
                found = visit(nxt)
                if found:
                    return found
        stack.pop()
        state[node] = "done"
        return None

    for node in sorted(graph):
        if node not in state:
            found = visit(node)
            if found:
                return found
    return None


def named_by(entry, target):
    return target.startswith(entry[:-1]) if entry.endswith("*") else target == entry


def layer_of(target):
    for layer, entries in LAYERS.items():
        if any(named_by(entry, target) for entry in entries):
            return layer
    return None


def may_reach(layer, other):
    if layer == FRAMEWORK:
        return other == SUPPORT
    if other == FRAMEWORK:
        return layer == APP
    return LAYER_ORDER.index(other) <= LAYER_ORDER.index(layer)


def reached(start, modules):
    """Every module `start` (a set of targets) reaches through declared
    dependencies, `start` included."""
    seen, todo = set(), list(start)
    while todo:
        target = todo.pop()
        if target in seen or target not in modules:
            continue
        seen.add(target)
        todo.extend(modules[target].deps)
    return seen


def layer_faults(modules):
    faults = list(TABLE_FAULTS)
    for layer, entries in LAYERS.items():
        for entry in entries:
            if not any(named_by(entry, target) for target in modules):
                faults.append(f"{MODULE_MAP.relative_to(ROOT)}: the layer {layer!r} names {entry}, "
                              "which no CMakeLists.txt defines")
    for module in sorted(modules.values(), key=lambda m: m.target):
        if module.sources:
            continue  # a test helper of tools/
        layer = layer_of(module.target)
        if layer is None:
            faults.append(f"{module.target}: in no layer (the table of {MODULE_MAP.relative_to(ROOT)})")
            continue
        for other in sorted(reached(module.deps, modules) - {module.target}):
            other_layer = layer_of(other)
            if other_layer and not may_reach(layer, other_layer):
                faults.append(f"{module.target} ({layer}) reaches {other} ({other_layer})")
        if layer in (GAME_DATA, ENGINES):
            for other in sorted(reached(module.test_deps, modules)):
                if layer_of(other) in (COMMANDS, APP):
                    faults.append(f"the tests of {module.target} reach {other} ({layer_of(other)})")
    return faults


def main():
    modules = read_modules()
    faults = []
    include_graph = {}
    for path in sorted(SRC.rglob("*")):
        if path.suffix not in SOURCE_SUFFIXES or not path.is_file():
            continue
        module = owner_of(path.resolve(), modules)
        if module is None:
            faults.append(f"{path.relative_to(ROOT)}: in no module")
            continue
        test = is_test_file(path)
        reach = {module.target} | module.deps | (module.test_deps if test else set())
        text = path.read_text(errors="replace")
        for line_no, include in ((text.count("\n", 0, m.start()) + 1, m.group(1))
                                 for m in INCLUDE.finditer(text)):
            header = resolve(include, path)
            if header is None:
                continue  # generated in the build folder
            used = owner_of(header, modules)
            if used is None or used is module:
                continue
            if not test:
                include_graph.setdefault(module.target, set()).add(used.target)
            if used.target not in reach:
                faults.append(f"{path.relative_to(ROOT)}:{line_no}: includes \"{include}\" of "
                              f"{used.target}, which {module.target} does not declare")
    for name, graph in (("includes", include_graph),
                        ("declared dependencies",
                         {m.target: {d for d in m.deps if d in modules} for m in modules.values()})):
        cycle = find_cycle(graph)
        if cycle:
            faults.append(f"a cycle of {name}: " + " -> ".join(cycle))
    faults += layer_faults(modules)
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
