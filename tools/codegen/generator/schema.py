"""The schema as the generator reads it: SDL files by family, checked for duplicates and unknown
references, built into a graphql-core schema for validating documents; and the one mapping from
GraphQL types to the C++ value types that inputs, variables and results hold."""

import os

import graphql
from graphql.language import ast

from . import fail
from .naming import CPP_KEYWORDS, RUNTIME_NAMES, cpp_name

INPUT_FAMILIES = ("arguments", "filters", "creates", "updates", "nested_updates", "scalar_filters")

# Built-in scalars: C++ value type and the value kind a result field reports. Custom scalars (dates
# and the like) travel as text.
SCALARS = {"ID": ("std::string", "string"), "String": ("std::string", "string"), "Int": ("std::int64_t", "integer"),
           "Float": ("double", "floating"), "Boolean": ("bool", "boolean")}
TEXT = SCALARS["String"]
# The scalar C++ types the runtime itself describes (with their lists); everything else is described
# by the generated code.
RUNTIME_VALUE_TYPES = {cpp for cpp, _ in SCALARS.values()}

Q = "::mobrix::graphql::"


def type_name_of(t):
    while not isinstance(t, ast.NamedType):
        t = t.type
    return t.name.value


def parse_file(path):
    with open(path, encoding="utf-8") as f:
        text = f.read()
    try:
        return graphql.parse(text), text
    except Exception as e:  # graphql-core reports syntax errors with their position
        fail("%s: %s" % (path, e))


def sorted_files(folder):
    if not os.path.isdir(folder):
        return []
    return [os.path.join(folder, f) for f in sorted(os.listdir(folder)) if f.endswith(".graphql")]


class Schema:
    def __init__(self, root):
        self.root = root
        self.scalars = {}       # name -> path
        self.enums = {}         # name -> {"values": [...], "path": ...}
        self.inputs = {}        # name -> {"family", "fields": [(name, type_ast)], "path"}
        self.objects = {}       # name -> {"fields": {name: FieldDefinition}, "path"}
        self.schema_def = None
        self.definitions = []   # non-extension AST definitions, for validation
        self.extensions = []
        self.defined_at = {}
        self.load()
        self.check_references()
        self.graphql_schema = self.build()

    def define(self, name, path):
        if name in self.defined_at or name in SCALARS:
            fail("duplicate type %r: %s and %s" % (name, self.defined_at.get(name, "built-in"), path))
        self.defined_at[name] = path

    def load(self):
        files = [(p, None) for p in sorted_files(self.root)]
        files += [(p, None) for p in sorted_files(os.path.join(self.root, "enums"))]
        inputs_dir = os.path.join(self.root, "inputs")
        if os.path.isdir(inputs_dir):
            for family in sorted(os.listdir(inputs_dir)):
                if os.path.isdir(os.path.join(inputs_dir, family)):
                    if family not in INPUT_FAMILIES:
                        fail("unknown input family folder %r (expected one of %s)" % (family, ", ".join(INPUT_FAMILIES)))
                    files += [(p, family) for p in sorted_files(os.path.join(inputs_dir, family))]
        files += [(p, None) for p in sorted_files(os.path.join(self.root, "objects"))]
        for path, family in files:
            doc, _ = parse_file(path)
            for d in doc.definitions:
                self.add_definition(d, path, family)

    def add_definition(self, d, path, family):
        if isinstance(d, ast.SchemaDefinition):
            if self.schema_def is not None:
                fail("%s: a second schema definition" % path)
            self.schema_def = d
            self.definitions.append(d)
            return
        if isinstance(d, ast.TypeExtensionDefinition):
            self.extensions.append((d.definition, path))
            return
        if isinstance(d, (ast.OperationDefinition, ast.FragmentDefinition)):
            fail("%s: operations belong in schema/operations/" % path)
        name = d.name.value
        self.define(name, path)
        self.definitions.append(d)
        if isinstance(d, ast.ScalarTypeDefinition):
            self.scalars[name] = path
        elif isinstance(d, ast.EnumTypeDefinition):
            values = [v.name.value for v in d.values]
            dup = [v for v in values if values.count(v) > 1]
            if dup:
                fail("%s: duplicate value %r in enum %s" % (path, dup[0], name))
            self.enums[name] = {"values": values, "path": path}
        elif isinstance(d, ast.InputObjectTypeDefinition):
            if family is None:
                fail("%s: input %s must sit in schema/inputs/<family>/" % (path, name))
            fields = [(f.name.value, f.type) for f in d.fields]
            keys = [k for k, _ in fields]
            dup = [k for k in keys if keys.count(k) > 1]
            if dup:
                fail("%s: duplicate key %r in input %s" % (path, dup[0], name))
            for f in d.fields:
                if f.default_value is not None:
                    fail("%s: default values are not supported (%s.%s)" % (path, name, f.name.value))
            self.inputs[name] = {"family": family, "fields": fields, "path": path}
        elif isinstance(d, ast.ObjectTypeDefinition):
            self.objects[name] = {"fields": {}, "path": path}
            self.add_object_fields(name, d, path)
        else:
            fail("%s: unsupported definition %s" % (path, type(d).__name__))

    def add_object_fields(self, name, d, path):
        fields = self.objects[name]["fields"]
        for f in d.fields:
            if f.name.value in fields:
                fail("%s: duplicate field %r in type %s" % (path, f.name.value, name))
            fields[f.name.value] = f
            args = [a.name.value for a in f.arguments]
            dup = [a for a in args if args.count(a) > 1]
            if dup:
                fail("%s: duplicate argument %r of %s.%s" % (path, dup[0], name, f.name.value))

    def check_references(self):
        for d, path in self.extensions:
            name = d.name.value
            if name not in self.objects:
                fail("%s: extension of unknown type %r" % (path, name))
            self.add_object_fields(name, d, path)
        known = set(self.defined_at) | set(SCALARS)
        for name, info in self.inputs.items():
            for key, t in info["fields"]:
                ref = type_name_of(t)
                if ref not in known:
                    fail("%s: unknown type %r of %s.%s" % (info["path"], ref, name, key))
                if ref in self.objects:
                    fail("%s: %s.%s takes an object type" % (info["path"], name, key))
        for name, info in self.objects.items():
            for fname, f in info["fields"].items():
                ref = type_name_of(f.type)
                if ref not in known:
                    fail("%s: unknown type %r of %s.%s" % (info["path"], ref, name, fname))
                for a in f.arguments:
                    ref = type_name_of(a.type)
                    if ref not in known:
                        fail("%s: unknown type %r of argument %s of %s.%s" % (info["path"], ref, a.name.value, name, fname))
        if "Query" not in self.objects:
            fail("the schema has no type Query")
        # C++ names of the namespace.
        names = [(n, "enum") for n in self.enums] + [(n, "input type") for n in self.inputs]
        for n, what in names:
            if n in CPP_KEYWORDS or n in RUNTIME_NAMES or cpp_name(n) != n:
                fail("C++ name clash: %s %r is reserved in C++ or by the runtime" % (what, n))

    def build(self):
        defs = []
        for d in self.definitions:
            if isinstance(d, ast.ObjectTypeDefinition):
                fields = list(self.objects[d.name.value]["fields"].values())
                d = ast.ObjectTypeDefinition(name=d.name, interfaces=d.interfaces, directives=d.directives, fields=fields)
            defs.append(d)
        if self.schema_def is None:
            ops = [ast.OperationTypeDefinition(operation="query", type=ast.NamedType(name=ast.Name("Query")))]
            if "Mutation" in self.objects:
                ops.append(ast.OperationTypeDefinition(operation="mutation", type=ast.NamedType(name=ast.Name("Mutation"))))
            defs.append(ast.SchemaDefinition(operation_types=ops, directives=[]))
        try:
            return graphql.build_ast_schema(ast.Document(definitions=defs))
        except Exception as e:
            fail("the schema does not build: %s" % e)

    def kind(self, name):
        if name in SCALARS or name in self.scalars:
            return "scalar"
        if name in self.enums:
            return "enum"
        if name in self.inputs:
            return "input"
        if name in self.objects:
            return "object"
        fail("unknown type %r" % name)

    # ---- the one mapping of GraphQL types to C++ value types

    def value_cpp(self, t, result_type=None):
        """The C++ value type of a type annotation without its outer nullability: a list is a
        std::vector whose nullable elements are std::optional; a scalar its SCALARS type; an enum or an
        input type its class; an object type (result side only) the result type the caller names."""
        if isinstance(t, ast.NonNullType):
            t = t.type
        if isinstance(t, ast.ListType):
            element = self.value_cpp(t.type, result_type)
            if not isinstance(t.type, ast.NonNullType):
                element = "std::optional<%s>" % element
            return "std::vector<%s>" % element
        name = t.name.value
        kind = self.kind(name)
        if kind == "scalar":
            return SCALARS.get(name, TEXT)[0]
        if kind == "object":
            return result_type
        return Q + name

    def value_kind(self, name):
        """What a result field of the named type holds, for the completeness check of answers."""
        kind = self.kind(name)
        if kind == "scalar":
            return SCALARS.get(name, TEXT)[1]
        return {"enum": "enumeration", "object": "object"}[kind]

    def described_types(self, t):
        """The C++ types of an input annotation that the runtime tells apart by a type descriptor
        (enums, input objects and lists, with every list's element types), innermost last, each with
        the name of the enum or input type it is built on (None for scalars)."""
        out = []
        while True:
            if isinstance(t, ast.NonNullType):
                t = t.type
            cpp = self.value_cpp(t)
            if isinstance(t, ast.ListType):
                out.append((cpp, type_name_of(t)))
                t = t.type
                continue
            name = t.name.value
            if self.kind(name) != "scalar":
                out.append((cpp, name))
            return out
