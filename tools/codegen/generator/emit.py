"""Renders the model through the Jinja2 templates and writes the files (only those that changed)."""

import os

import jinja2

from .model import Surface, flatten
from .schema import Schema

TEMPLATES = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "templates")


def cpp_string(s):
    return '"' + s.replace("\\", "\\\\").replace('"', '\\"') + '"'


class Writer:
    def __init__(self, out_dir, dry_run):
        self.out_dir = out_dir
        self.dry_run = dry_run
        self.cpp_files = []
        self.all_files = []

    def write(self, rel, text):
        path = os.path.join(self.out_dir, rel)
        self.all_files.append(path)
        if rel.endswith(".cpp"):
            self.cpp_files.append(path)
        if self.dry_run:
            return
        os.makedirs(os.path.dirname(path), exist_ok=True)
        try:
            with open(path, encoding="utf-8") as f:
                if f.read() == text:
                    return
        except OSError:
            pass
        tmp = path + ".tmp"
        with open(tmp, "w", encoding="utf-8") as f:
            f.write(text)
        os.replace(tmp, path)


def generate(schema_dir, out_dir, dry_run=False):
    """Checks schema_dir and writes its C++ under out_dir; raises CodegenError before writing anything
    when the schema or a document is refused."""
    surface = Surface(Schema(schema_dir), os.path.join(schema_dir, "operations"))
    env = jinja2.Environment(loader=jinja2.FileSystemLoader(TEMPLATES), trim_blocks=True, lstrip_blocks=True,
                             keep_trailing_newline=True, undefined=jinja2.StrictUndefined)
    env.filters["cpp_string"] = cpp_string
    writer = Writer(out_dir, dry_run)
    inputs, enums = surface.input_by_name, surface.enum_by_name

    for e in surface.enums:
        writer.write(e["header"], env.get_template("enum.hpp.j2").render(enum=e))
    writer.write(surface.enums_unit["path"], env.get_template("enums.cpp.j2").render(
        enums=surface.enums, unit=surface.enums_unit, enum_results=surface.enum_results))

    for i in surface.inputs:
        writer.write(i["header"], env.get_template("input.hpp.j2").render(
            input=i, enums=[enums[n] for n in i["refs_enums"]]))
    for unit in surface.input_units:
        writer.write(unit["path"], env.get_template("inputs.cpp.j2").render(
            unit=unit, headers=surface.headers_of_unit(unit)))

    for o in surface.operations:
        writer.write(o["header"], env.get_template("operation.hpp.j2").render(
            op=o, inputs=[inputs[n] for n in o["refs_inputs"]], enums=[enums[n] for n in o["refs_enums"]]))
    for unit in surface.operation_units:
        writer.write(unit["path"], env.get_template("operations.cpp.j2").render(unit=unit, flatten=flatten))
    if not dry_run:
        remove_stale(out_dir, writer.all_files)
    return writer


def remove_stale(out_dir, written):
    """Drops generated files of types that no longer exist, so that they are neither built nor installed."""
    keep = set(os.path.abspath(p) for p in written)
    for sub in ("enums", "inputs", "operations"):
        top = os.path.join(out_dir, "mobrix", "graphql", sub)
        for folder, _, files in os.walk(top):
            for f in files:
                path = os.path.abspath(os.path.join(folder, f))
                if path not in keep and (f.endswith(".hpp") or f.endswith(".cpp")):
                    os.remove(path)
