"""What the templates render: enums, input types and operations with their C++ names and types, and
how they are grouped into translation units, each type descriptor in exactly one of them."""

import os

import graphql
from graphql.language import ast
from graphql.language.printer import print_ast

from . import fail
from .naming import (CPP_KEYWORDS, ENUM_MEMBERS, INPUT_MEMBERS, OPERATION_MEMBERS, RESULT_MEMBERS, RUNTIME_NAMES,
                     accessor_suffix, check_unique, cpp_name, enum_case_name, fold_caps, input_label,
                     operation_class_name, singular, upper_first)
from .schema import INPUT_FAMILIES, Q, RUNTIME_VALUE_TYPES, parse_file, sorted_files, type_name_of

# Keys per translation unit: big families are split so that a parallel build spreads them.
KEYS_PER_UNIT = 2500
RESULT_TYPES_PER_UNIT = 100

# Types the runtime describes itself: the scalars and the lists of them.
RUNTIME_DESCRIBED = set()
for _s in RUNTIME_VALUE_TYPES:
    RUNTIME_DESCRIBED |= {_s, "std::vector<%s>" % _s, "std::vector<std::optional<%s>>" % _s}


def build_enums(schema):
    enums = []
    for name in sorted(schema.enums):
        values = schema.enums[name]["values"]
        cases = [{"raw": v, "name": enum_case_name(v)} for v in values]
        check_unique([(c["name"], "case " + c["raw"]) for c in cases] + [(m, "a member") for m in ENUM_MEMBERS] +
                     [(name, "the type name")], "enum " + name)
        enums.append({"name": name, "cases": cases, "header": "mobrix/graphql/enums/%s.hpp" % name,
                      "cpp": Q + name})
    return enums


def build_inputs(schema):
    inputs = []
    for name in sorted(schema.inputs):
        info = schema.inputs[name]
        fields = []
        refs_inputs, refs_enums, complete, described = set(), set(), set(), []
        for key, t in info["fields"]:
            label = cpp_name(input_label(key))
            required = isinstance(t, ast.NonNullType)
            ref = type_name_of(t)
            k = schema.kind(ref)
            if k == "input":
                refs_inputs.add(ref)
                if required:
                    complete.add(ref)  # taken and returned by value
            elif k == "enum":
                refs_enums.add(ref)
            described += schema.described_types(t)
            fields.append({"key": key, "label": label, "suffix": accessor_suffix(label), "required": required,
                           "cpp": schema.value_cpp(t), "gql": print_ast(t)})
        names = [(m, "a member") for m in INPUT_MEMBERS] + [(name, "the type name")]
        for f in fields:
            names += [(f["label"], "key " + f["key"]), ("set" + f["suffix"], "setter of " + f["key"]),
                      ("modify" + f["suffix"], "modifier of " + f["key"])]
        check_unique(names, "input " + name)
        inputs.append({"name": name, "family": info["family"], "fields": fields, "cpp": Q + name,
                       "header": "mobrix/graphql/inputs/%s/%s.hpp" % (info["family"], name),
                       "refs_inputs": sorted(refs_inputs - {name}), "refs_enums": sorted(refs_enums),
                       "complete_inputs": sorted(complete - {name}), "described": described})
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
        refs_inputs, refs_enums, described = set(), set(), []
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
            value = self.schema.value_cpp(v.type)
            described += self.schema.described_types(v.type)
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
                "refs_enums": sorted(self.refs_enums), "described": described,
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
            named = None
            if k == "object":
                if s.selection_set is None:
                    fail("%s: object field %s needs a selection" % (self.path, key))
                nested_name = upper_first(singular(fold_caps(key)))
                nested_t = self.result_type(nested_name, path + [nested_name], ref, s.selection_set)
                nested.append(nested_t)
                named = Q + "::".join(path + [nested_name])
            elif s.selection_set is not None:
                fail("%s: scalar field %s cannot have a selection" % (self.path, key))
            elif k == "enum":
                self.refs_enums.add(ref)
            value = self.schema.value_cpp(t, named)
            fields.append({"key": key, "prop": prop, "suffix": accessor_suffix(prop), "required": required,
                           "value": value, "cpp": value if required else "std::optional<%s>" % value,
                           "kind": self.schema.value_kind(ref), "gql": print_ast(t),
                           "args": print_arguments(s.arguments), "nested": nested_t})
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


class Surface:
    """Everything generated from one schema directory, grouped into translation units.

    The runtime tells the values of enums, input objects and lists apart by a type descriptor
    (valueTypeInfo<T>()); each is instantiated in exactly one unit: an input type's, with the lists
    of it that a field or a variable uses, in the unit that defines the type; an enum's with its
    lists, and the lists of scalars nested deeper than one level, in enums.cpp; the scalars and
    their plain lists in the runtime. Every other unit declares the descriptors it refers to
    extern, so that no unit instantiates one twice."""

    def __init__(self, schema, operations_dir):
        self.enums = build_enums(schema)
        self.inputs = build_inputs(schema)
        self.operations = [OperationBuilder(schema, p).build() for p in sorted_files(operations_dir)]
        global_names = [(e["name"], "enum") for e in self.enums] + [(i["name"], "input type") for i in self.inputs]
        global_names += [(o["class_name"], "operation " + o["name"]) for o in self.operations]
        check_unique(global_names, "namespace mobrix::graphql")
        for o in self.operations:
            if o["class_name"] in RUNTIME_NAMES or o["class_name"] in CPP_KEYWORDS:
                fail("C++ name clash: operation class %r is reserved" % o["class_name"])
        self.input_by_name = {i["name"]: i for i in self.inputs}
        self.enum_by_name = {e["name"]: e for e in self.enums}
        self.group_inputs()
        self.place_descriptors(schema)
        self.group_operations()

    def group_inputs(self):
        self.input_units = []
        for family in INPUT_FAMILIES:
            members = [i for i in self.inputs if i["family"] == family]
            for n, unit in enumerate(chunk(members, lambda i: len(i["fields"]) + 10, KEYS_PER_UNIT), 1):
                self.input_units.append({"family": family, "inputs": unit,
                                         "path": "mobrix/graphql/inputs/%s/%s_%d.cpp" % (family, family, n)})
        for unit in self.input_units:
            for i in unit["inputs"]:
                i["unit"] = unit

    def group_operations(self):
        """Operations in units of about RESULT_TYPES_PER_UNIT result types. The result accessors of
        enums (and lists of them) are instantiated once, in enums.cpp; a unit declares those it uses
        extern. (Those of scalars are the runtime's; those of result types are unique to one unit.)"""
        self.operation_units = []
        used = set()
        for n, members in enumerate(chunk(self.operations, lambda o: len(flatten(o["data"])), RESULT_TYPES_PER_UNIT), 1):
            enums = sorted({f["value"] for o in members for t in flatten(o["data"]) for f in t["fields"]
                            if f["kind"] == "enumeration"})
            used.update(enums)
            self.operation_units.append({"operations": members, "enum_results": enums,
                                         "path": "mobrix/graphql/operations/operations_%d.cpp" % n})
        self.enum_results = sorted(used)

    def place_descriptors(self, schema):
        """Gives every described C++ type one owning unit; fills each unit's owned and extern lists."""
        enums_unit = {"path": "mobrix/graphql/enums/enums.cpp"}
        self.enums_unit = enums_unit

        def owner(cpp, base):
            if cpp in RUNTIME_DESCRIBED:
                return None
            if base in self.input_by_name:
                return self.input_by_name[base]["unit"]
            return enums_unit  # enums, and lists of scalars nested deeper than one level

        used = {}  # cpp -> owner unit
        for e in self.enums:
            for cpp in (e["cpp"], "std::vector<%s>" % e["cpp"], "std::vector<std::optional<%s>>" % e["cpp"]):
                used[cpp] = enums_unit
        for i in self.inputs:
            used[i["cpp"]] = i["unit"]  # lists of an input type only where the schema uses them
        for described in [i["described"] for i in self.inputs] + [o["described"] for o in self.operations]:
            for cpp, base in described:
                used.setdefault(cpp, owner(cpp, base))
        for unit in self.input_units + [enums_unit]:
            unit["owned"] = sorted(cpp for cpp, u in used.items() if u is unit)
        # Each owned list refers to its element type's descriptor; each field to its own.
        for unit in self.input_units + [enums_unit]:
            refers = set()
            for cpp in unit["owned"]:
                element = _element(cpp)
                if element:
                    refers.add(element)
            for i in unit.get("inputs", []):
                refers |= {cpp for cpp, _ in i["described"]}
            unit["extern"] = sorted(cpp for cpp in refers
                                    if cpp not in RUNTIME_DESCRIBED and used.get(cpp) is not unit)

    def headers_of_unit(self, unit):
        headers = set()
        for i in unit["inputs"]:
            headers.add(i["header"])
            headers.update(self.input_by_name[r]["header"] for r in i["complete_inputs"])
        return sorted(headers)


def _element(cpp):
    """The element type of a std::vector spelling (std::optional unwrapped), or None."""
    if not cpp.startswith("std::vector<"):
        return None
    inner = cpp[len("std::vector<"):-1]
    if inner.startswith("std::optional<"):
        inner = inner[len("std::optional<"):-1]
    return inner
