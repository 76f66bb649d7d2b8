#!/usr/bin/python3
"""Generates the typed C++ GraphQL surface of Mobrix from schema/ (SDL + one document per operation).

Usage:
  mobrix_codegen.py --schema DIR --out DIR            generate (files are rewritten only when changed)
  mobrix_codegen.py --schema DIR --out DIR --list     print the generated .cpp files, one per line

Output (under --out): mobrix/graphql/enums/, mobrix/graphql/inputs/<family>/, mobrix/graphql/operations/.
Refuses, with a message and exit status 1, a duplicate type / field / key / value, a reference to an
unknown type, a document that does not validate, and any C++ name clash.
"""

import argparse
import os
import re
import sys

import graphql
from graphql.language import ast
from graphql.language.printer import print_ast
import jinja2

HERE = os.path.dirname(os.path.abspath(__file__))

INPUT_FAMILIES = ("arguments", "filters", "creates", "updates", "nested_updates", "scalar_filters")
BUILTIN_SCALARS = {"ID": "std::string", "String": "std::string", "Int": "std::int64_t",
                   "Float": "double", "Boolean": "bool"}
RESULT_KINDS = {"ID": "string", "String": "string", "Int": "integer", "Float": "floating", "Boolean": "boolean"}
# Keys per translation unit: big families are split so that a parallel build spreads them.
KEYS_PER_UNIT = 2500
RESULT_TYPES_PER_UNIT = 200

CPP_KEYWORDS = set("""
alignas alignof and and_eq asm auto bitand bitor bool break case catch char char8_t char16_t char32_t class
compl concept const consteval constexpr constinit const_cast continue co_await co_return co_yield decltype
default delete do double dynamic_cast else enum explicit export extern false float for friend goto if inline
int long mutable namespace new noexcept not not_eq nullptr operator or or_eq private protected public register
reinterpret_cast requires return short signed sizeof static static_assert static_cast struct switch template
this thread_local throw true try typedef typeid typename union unsigned using virtual void volatile wchar_t
while xor xor_eq final override import module
""".split())

# Names the runtime puts in namespace mobrix::graphql; a generated type may not take them.
RUNTIME_NAMES = {"Field", "FieldState", "Required", "FunctionRef", "FieldModifier", "ValueModifier",
                 "ValueMapMisuse", "InputEntry", "InputMap", "InputPair", "StringKeyHash", "ValueTypeInfo",
                 "ResultMap", "ResultPair", "ResultValueKind", "FieldDescription", "FieldDescriptions",
                 "OperationType", "GraphQLOperation", "detail", "client", "internal", "InputEncodingErrorCode",
                 "InputFieldDescription", "InputFieldDescriptions"}
INPUT_MEMBERS = {"graphQLMap", "Args", "toJSON", "graphQLTypeName", "fieldDescriptions"}
RESULT_MEMBERS = {"resultMap", "possibleTypes", "fieldDescriptions", "missingNonNullField"}
OPERATION_MEMBERS = {"operationType", "operationName", "operationDocument", "Data", "variables", "variablesJSON"}
ENUM_MEMBERS = {"Case", "graphQLTypeName", "caseValue", "isUnknown", "rawValue", "allCases", "hashValue",
                "fromJSON", "unknown_"}


class CodegenError(Exception):
    pass


def fail(message):
    raise CodegenError(message)


# ---------------------------------------------------------------- names

def cpp_name(name):
    """A keyword or reserved identifier gets one trailing underscore after its leading ones are dropped."""
    stripped = name.lstrip("_")
    reserved = name != stripped or "__" in name or stripped in CPP_KEYWORDS
    if reserved:
        if not stripped:
            fail("name %r has no usable C++ spelling" % name)
        return stripped + "_"
    return name


def input_label(key):
    """Schema key -> lower camel case label ("id_not_starts_with" -> idNotStartsWith, "AND" -> and)."""
    pieces = key.split("_")
    first = pieces[0]
    if first.isupper():
        first = first.lower()
    label = first + "".join(p[:1].upper() + p[1:] for p in pieces[1:])
    if not label:
        fail("key %r gives an empty label" % key)
    return label


def fold_caps(name):
    """Every run of two or more capitals keeps its first letter; a capital followed by a lower-case
    letter begins the next word ("KYCDocs" -> KycDocs, "sendSMS" -> sendSms)."""
    out = []
    i = 0
    n = len(name)
    while i < n:
        if name[i].isupper():
            j = i
            while j < n and name[j].isupper():
                j += 1
            run = name[i:j]
            if j < n and name[j].islower() and len(run) >= 2:
                head, tail = run[:-1], run[-1]
            else:
                head, tail = run, ""
            out.append(head[0] + head[1:].lower() if len(head) >= 2 else head)
            out.append(tail)
            i = j
        else:
            out.append(name[i])
            i += 1
    return "".join(out)


def enum_case_name(value):
    """"UPDATE_REQUIRED" -> updateRequired, "ASSIGNED_1" -> assigned_1."""
    lowered = value.lower()
    out = []
    i = 0
    while i < len(lowered):
        c = lowered[i]
        if c == "_" and i + 1 < len(lowered) and lowered[i + 1].isalpha():
            out.append(lowered[i + 1].upper())
            i += 2
            continue
        out.append(c)
        i += 1
    return cpp_name("".join(out))


def singular(name):
    lower = name.lower()
    if lower.endswith("vertices") or lower.endswith("indices"):
        return name[:-4] + "ex"
    if re.search(r"(status|alias)(es)?$", lower):
        return name
    if len(name) >= 4 and lower.endswith("ies") and lower[-4] not in "aeiou":
        return name[:-3] + "y"
    if lower.endswith("ta"):
        return name[:-2] + "tum"
    if lower.endswith("ss"):
        return name
    if lower.endswith("s"):
        return name[:-1]
    return name


def upper_first(name):
    return name[:1].upper() + name[1:]


def operation_class_name(name, kind):
    return upper_first(fold_caps(name)) + ("Query" if kind == "query" else "Mutation")


def accessor_suffix(label):
    return upper_first(label.rstrip("_"))


def check_unique(names, where):
    seen = {}
    for name, what in names:
        if name in seen:
            fail("C++ name clash in %s: %r is both %s and %s" % (where, name, seen[name], what))
        seen[name] = what


# ---------------------------------------------------------------- schema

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
        if name in self.defined_at or name in BUILTIN_SCALARS:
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
        known = set(self.defined_at) | set(BUILTIN_SCALARS)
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
        if name in BUILTIN_SCALARS or name in self.scalars:
            return "scalar"
        if name in self.enums:
            return "enum"
        if name in self.inputs:
            return "input"
        if name in self.objects:
            return "object"
        fail("unknown type %r" % name)


# ---------------------------------------------------------------- C++ types

Q = "::mobrix::graphql::"


def scalar_cpp(name):
    return BUILTIN_SCALARS.get(name, "std::string")


def input_value_cpp(schema, t):
    """The C++ value type of an input type annotation without its outer nullability."""
    if isinstance(t, ast.NonNullType):
        t = t.type
    if isinstance(t, ast.ListType):
        inner = t.type
        element = input_value_cpp(schema, inner)
        if not isinstance(inner, ast.NonNullType):
            element = "std::optional<%s>" % element
        return "std::vector<%s>" % element
    name = t.name.value
    k = schema.kind(name)
    if k == "scalar":
        return scalar_cpp(name)
    return Q + name


def result_value_cpp(t, named):
    if isinstance(t, ast.NonNullType):
        t = t.type
    if isinstance(t, ast.ListType):
        inner = t.type
        element = result_value_cpp(inner, named)
        if not isinstance(inner, ast.NonNullType):
            element = "std::optional<%s>" % element
        return "std::vector<%s>" % element
    return named


# ---------------------------------------------------------------- model

def build_enums(schema):
    enums = []
    for name in sorted(schema.enums):
        values = schema.enums[name]["values"]
        cases = [{"raw": v, "name": enum_case_name(v)} for v in values]
        check_unique([(c["name"], "case " + c["raw"]) for c in cases] + [(m, "a member") for m in ENUM_MEMBERS] +
                     [(name, "the type name")], "enum " + name)
        enums.append({"name": name, "cases": cases, "header": "mobrix/graphql/enums/%s.hpp" % name})
    return enums


def build_inputs(schema):
    inputs = []
    for name in sorted(schema.inputs):
        info = schema.inputs[name]
        fields = []
        refs_inputs, refs_enums = set(), set()
        for key, t in info["fields"]:
            label = cpp_name(input_label(key))
            required = isinstance(t, ast.NonNullType)
            ref = type_name_of(t)
            k = schema.kind(ref)
            if k == "input":
                refs_inputs.add(ref)
            elif k == "enum":
                refs_enums.add(ref)
            fields.append({"key": key, "label": label, "suffix": accessor_suffix(label), "required": required,
                           "cpp": input_value_cpp(schema, t), "gql": print_ast(t)})
        names = [(m, "a member") for m in INPUT_MEMBERS] + [(name, "the type name")]
        for f in fields:
            names += [(f["label"], "key " + f["key"]), ("set" + f["suffix"], "setter of " + f["key"]),
                      ("modify" + f["suffix"], "modifier of " + f["key"])]
        check_unique(names, "input " + name)
        inputs.append({"name": name, "family": info["family"], "fields": fields,
                       "header": "mobrix/graphql/inputs/%s/%s.hpp" % (info["family"], name),
                       "refs_inputs": sorted(refs_inputs - {name}), "refs_enums": sorted(refs_enums)})
    return inputs


def print_value(v):
    if isinstance(v, ast.Variable):
        return "$" + v.name.value
    if isinstance(v, ast.ObjectValue):
        return "{" + ", ".join("%s: %s" % (f.name.value, print_value(f.value)) for f in v.fields) + "}"
    return print_ast(v)


def print_arguments(args):
    return ", ".join("%s: %s" % (a.name.value, print_value(a.value)) for a in args)


class OperationBuilder:
    def __init__(self, schema, path):
        self.schema = schema
        self.path = path
        doc, _ = parse_file(path)
        ops = [d for d in doc.definitions if isinstance(d, ast.OperationDefinition)]
        others = [d for d in doc.definitions if not isinstance(d, ast.OperationDefinition)]
        if len(ops) != 1 or others:
            fail("%s: a document holds exactly one operation and nothing else" % path)
        op = ops[0]
        errors = graphql.validate(schema.graphql_schema, doc)
        if errors:
            fail("%s: %s" % (path, "; ".join(str(e.message) for e in errors)))
        if op.name is None:
            fail("%s: the operation has no name" % path)
        self.op = op
        self.name = op.name.value
        expected = os.path.splitext(os.path.basename(path))[0]
        if expected != self.name:
            fail("%s: the file name must be the operation name %r" % (path, self.name))
        if op.operation not in ("query", "mutation"):
            fail("%s: only queries and mutations are generated" % path)
        self.kind = op.operation
        self.class_name = operation_class_name(self.name, self.kind)

    def build(self):
        op = self.op
        variables = []
        refs_inputs, refs_enums = set(), set()
        for v in op.variable_definitions:
            if v.default_value is not None:
                fail("%s: default values of variables are not supported" % self.path)
            vname = v.variable.name.value
            ref = type_name_of(v.type)
            k = self.schema.kind(ref)
            if k == "input":
                refs_inputs.add(ref)
            elif k == "enum":
                refs_enums.add(ref)
            value = input_value_cpp(self.schema, v.type)
            required = isinstance(v.type, ast.NonNullType)
            if cpp_name(vname) != vname:
                fail("%s: C++ name clash: variable %r is a reserved C++ name" % (self.path, vname))
            variables.append({"name": vname, "required": required,
                              "cpp": value if required else "std::optional<%s>" % value,
                              "value_cpp": value, "gql": print_ast(v.type)})
        trailing = True
        for v in reversed(variables):
            trailing = trailing and not v["required"]
            v["defaulted"] = trailing
        check_unique([(v["name"], "variable") for v in variables] + [(m, "a member") for m in OPERATION_MEMBERS] +
                     [(self.class_name, "the class name")], "operation " + self.name)
        self.refs_enums = refs_enums
        root_type = "Query" if self.kind == "query" else "Mutation"
        if self.kind == "mutation" and "Mutation" not in self.schema.objects:
            fail("%s: the schema has no type Mutation" % self.path)
        data = self.result_type("Data", [self.class_name, "Data"], root_type, op.selection_set, root=True)
        lines = []
        head = "%s %s" % (self.kind, self.name)
        if variables:
            head += "(" + ", ".join("$%s: %s" % (v["name"], v["gql"]) for v in variables) + ")"
        lines.append(head + " {")
        self.print_selections(op.selection_set, 1, lines, root=True)
        lines.append("}")
        document = "\n".join(lines)
        if ")mobrixdoc\"" in document:
            fail("%s: the document cannot be written as a raw string" % self.path)
        return {"name": self.name, "class_name": self.class_name, "kind": self.kind, "variables": variables,
                "document": document, "data": data, "refs_inputs": sorted(refs_inputs),
                "refs_enums": sorted(self.refs_enums),
                "header": "mobrix/graphql/operations/%s.hpp" % self.class_name}

    def selections(self, selection_set, root):
        out = []
        keys = set()
        for s in selection_set.selections:
            if not isinstance(s, ast.Field):
                fail("%s: fragments are not supported" % self.path)
            if s.alias is not None:
                fail("%s: aliases are not supported (%s)" % (self.path, s.alias.value))
            if s.directives:
                fail("%s: directives are not supported" % self.path)
            name = s.name.value
            if name == "__typename" and not root:
                continue
            if name in keys:
                fail("%s: duplicate key %r in one selection" % (self.path, name))
            keys.add(name)
            out.append(s)
        return out

    def print_selections(self, selection_set, level, lines, root):
        indent = "  " * level
        if not root:
            lines.append(indent + "__typename")
        for s in self.selections(selection_set, root):
            line = indent + s.name.value
            if s.arguments:
                line += "(" + print_arguments(s.arguments) + ")"
            if s.selection_set is not None:
                lines.append(line + " {")
                self.print_selections(s.selection_set, level + 1, lines, root=False)
                lines.append(indent + "}")
            else:
                lines.append(line)

    def result_type(self, simple, path, schema_type, selection_set, root=False):
        obj = self.schema.objects.get(schema_type)
        if obj is None:
            fail("%s: %s is not an object type" % (self.path, schema_type))
        fields = []
        nested = []
        if not root:
            fields.append({"key": "__typename", "prop": "typename_", "suffix": "Typename", "required": True,
                           "cpp": "std::string", "value": "std::string", "kind": "string", "gql": "String!",
                           "args": "", "nested": None})
        for s in self.selections(selection_set, root):
            key = s.name.value
            if key == "__typename":
                fail("%s: __typename cannot be selected at the root" % self.path)
            fdef = obj["fields"].get(key)
            if fdef is None:
                fail("%s: unknown field %s.%s" % (self.path, schema_type, key))
            t = fdef.type
            ref = type_name_of(t)
            k = self.schema.kind(ref)
            prop = cpp_name(fold_caps(key))
            required = isinstance(t, ast.NonNullType)
            nested_t = None
            if k == "object":
                if s.selection_set is None:
                    fail("%s: object field %s needs a selection" % (self.path, key))
                nested_name = upper_first(singular(fold_caps(key)))
                nested_t = self.result_type(nested_name, path + [nested_name], ref, s.selection_set)
                nested.append(nested_t)
                named = Q + "::".join(path + [nested_name])
                kind = "object"
            else:
                if s.selection_set is not None:
                    fail("%s: scalar field %s cannot have a selection" % (self.path, key))
                if k == "enum":
                    named = Q + ref
                    kind = "enumeration"
                    self.refs_enums.add(ref)
                else:
                    named = scalar_cpp(ref)
                    kind = RESULT_KINDS.get(ref, "string")
            value = result_value_cpp(t, named)
            fields.append({"key": key, "prop": prop, "suffix": accessor_suffix(prop), "required": required,
                           "value": value, "cpp": value if required else "std::optional<%s>" % value,
                           "kind": kind, "gql": print_ast(t), "args": print_arguments(s.arguments),
                           "nested": nested_t})
        names = [(m, "a member") for m in RESULT_MEMBERS] + [(simple, "the type name")]
        for f in fields:
            names += [(f["prop"], "field " + f["key"]), ("set" + f["suffix"], "setter of " + f["key"]),
                      ("modify" + f["suffix"], "modifier of " + f["key"])]
        for n in nested:
            names.append((n["simple"], "nested type"))
        check_unique(names, "result type " + "::".join(path))
        return {"simple": simple, "qualified": "::".join(path), "possible_type": schema_type, "fields": fields,
                "nested": nested, "ident": "_".join(path)}


def flatten(result_type):
    out = [result_type]
    for n in result_type["nested"]:
        out += flatten(n)
    return out


def chunk(items, weight, limit):
    chunks, current, load = [], [], 0
    for item in items:
        w = weight(item)
        if current and load + w > limit:
            chunks.append(current)
            current, load = [], 0
        current.append(item)
        load += w
    if current:
        chunks.append(current)
    return chunks


# ---------------------------------------------------------------- output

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
    schema = Schema(schema_dir)
    enums = build_enums(schema)
    inputs = build_inputs(schema)
    operations = []
    for path in sorted_files(os.path.join(schema_dir, "operations")):
        operations.append(OperationBuilder(schema, path).build())
    global_names = [(e["name"], "enum") for e in enums] + [(i["name"], "input type") for i in inputs]
    global_names += [(o["class_name"], "operation " + o["name"]) for o in operations]
    check_unique(global_names, "namespace mobrix::graphql")
    for o in operations:
        if o["class_name"] in RUNTIME_NAMES or o["class_name"] in CPP_KEYWORDS:
            fail("C++ name clash: operation class %r is reserved" % o["class_name"])

    env = jinja2.Environment(loader=jinja2.FileSystemLoader(os.path.join(HERE, "templates")),
                             trim_blocks=True, lstrip_blocks=True, keep_trailing_newline=True,
                             undefined=jinja2.StrictUndefined)
    env.filters["cpp_string"] = cpp_string
    writer = Writer(out_dir, dry_run)
    input_by_name = {i["name"]: i for i in inputs}
    enum_by_name = {e["name"]: e for e in enums}

    for e in enums:
        writer.write(e["header"], env.get_template("enum.hpp.j2").render(enum=e))
    writer.write("mobrix/graphql/enums/enums.cpp", env.get_template("enums.cpp.j2").render(enums=enums))

    for i in inputs:
        i["refs_headers"] = [input_by_name[r]["header"] for r in i["refs_inputs"]]
        writer.write(i["header"], env.get_template("input.hpp.j2").render(
            input=i, enums=[enum_by_name[n] for n in i["refs_enums"]]))
    for family in INPUT_FAMILIES:
        members = [i for i in inputs if i["family"] == family]
        units = chunk(members, lambda i: len(i["fields"]) + 10, KEYS_PER_UNIT)
        for n, unit in enumerate(units, 1):
            headers = set()
            for i in unit:
                headers.add(i["header"])
                headers.update(input_by_name[r]["header"] for r in i["refs_inputs"])
            writer.write("mobrix/graphql/inputs/%s/%s_%d.cpp" % (family, family, n),
                         env.get_template("inputs.cpp.j2").render(inputs=unit, headers=sorted(headers)))

    for o in operations:
        writer.write(o["header"], env.get_template("operation.hpp.j2").render(
            op=o, inputs=[input_by_name[n] for n in o["refs_inputs"]], enums=[enum_by_name[n] for n in o["refs_enums"]]))
    units = chunk(operations, lambda o: len(flatten(o["data"])), RESULT_TYPES_PER_UNIT)
    for n, unit in enumerate(units, 1):
        writer.write("mobrix/graphql/operations/operations_%d.cpp" % n,
                     env.get_template("operations.cpp.j2").render(operations=unit, flatten=flatten))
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


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--schema", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--list", action="store_true", help="print the generated .cpp files and write nothing")
    parser.add_argument("--stamp", help="a file touched after a successful run")
    args = parser.parse_args(argv)
    try:
        writer = generate(args.schema, args.out, dry_run=args.list)
    except CodegenError as e:
        print("mobrix_codegen: error: %s" % e, file=sys.stderr)
        return 1
    if args.list:
        for path in writer.cpp_files:
            print(path)
        return 0
    if args.stamp:
        with open(args.stamp, "w", encoding="utf-8") as f:
            f.write("\n".join(writer.all_files) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
