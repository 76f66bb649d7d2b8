#!/usr/bin/python3
"""Writes a synthetic schema of the full surface's size, for measuring what the generated code costs
to compile before the real types are all transcribed. Never built by default.

  synthetic_schema.py --out DIR [--base schema] [--seed 8]

DIR receives a copy of the base schema (so the library's own uses of generated types still build)
plus synthetic entities shaped like the backend's: a where-filter per entity (the key expansion of
the filter scheme: 14 keys per text field, 8 per ordered field, 2 per flag, 4 per choice, 1 per
to-one and 3 per to-many relation, then AND/OR/NOT), scalar filters, where-unique selectors, create
inputs with their create-one/create-many wrappers, update inputs with the update-one/update-many
wrappers, upserts and update-many shapes (mutually recursive through the relations), object types,
and operations that select nested trees of them. With the defaults the whole schema has about 616
input types and 44 operations. Point the build at it with -DMOBRIX_GRAPHQL_SCHEMA=DIR.
"""

import argparse
import os
import random
import shutil
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

from generator.schema import Schema  # noqa: E402

ENTITY_NAMES = """Asset Fleet Station Dock Battery Charger Trip Route Stop Zone Tariff Coupon Voucher Ledger
Account Member Operator Dealer Garage Service Part Inspection Claim Policy Insurer Subscription Plan
Bundle Offer Review Rating Ticket Message Alert Sensor Reading Firmware Bootloader Gateway Beacon Tag
Shift Driver Depot Contract""".split()

FIELD_WORDS = """name code label title note remark colour serial region city state country pincode street
locality landmark email phone altPhone website avatar logo image document reference handle slug alias
tag category segment grade tier channel source medium campaign""".split()
ORDERED_WORDS = """createdAt updatedAt startedAt endedAt expiresAt validFrom validTo amount total balance
count limit quantity weight range capacity duration distance price discount tax rank score level""".split()
FLAG_WORDS = "active verified archived primary locked visible deleted enabled blocked default".split()

# Key counts of the where-filters, shaped like the backend's (a few very large ones, most between
# 50 and 130).
FILTER_SIZES = [238, 221, 187, 173, 168, 162, 161, 126, 126, 109, 104, 101, 101, 97, 95, 94, 93, 93, 91,
                89, 88, 87, 73, 63, 58, 57, 51, 50, 50, 50, 50, 50, 50, 50, 50, 50, 50, 50, 50, 50, 50,
                50, 50, 50, 50]


class Entity:
    def __init__(self, name):
        self.name = name
        self.texts, self.ordered, self.flags, self.choices = [], [], [], []
        self.to_one, self.to_many = [], []  # (field name, entity)

    @property
    def plural(self):
        return self.name[0].lower() + self.name[1:] + "s"

    @property
    def lower(self):
        return self.name[0].lower() + self.name[1:]

    def where_keys(self, scalar_only=False):
        keys = []
        for f in self.texts:
            keys += [(f + s, t) for s, t in (("", "String"), ("_not", "String"), ("_in", "[String!]"),
                                              ("_not_in", "[String!]"), ("_lt", "String"), ("_lte", "String"),
                                              ("_gt", "String"), ("_gte", "String"), ("_contains", "String"),
                                              ("_not_contains", "String"), ("_starts_with", "String"),
                                              ("_not_starts_with", "String"), ("_ends_with", "String"),
                                              ("_not_ends_with", "String"))]
        for f, t in self.ordered:
            keys += [(f + s, ("[%s!]" % t) if "in" in s else t)
                     for s in ("", "_not", "_in", "_not_in", "_lt", "_lte", "_gt", "_gte")]
        for f in self.flags:
            keys += [(f, "Boolean"), (f + "_not", "Boolean")]
        for f, e in self.choices:
            keys += [(f, e), (f + "_not", e), (f + "_in", "[%s!]" % e), (f + "_not_in", "[%s!]" % e)]
        if not scalar_only:
            for f, r in self.to_one:
                keys.append((f, r.name + "WhereInput"))
            for f, r in self.to_many:
                keys += [(f + "_every", r.name + "WhereInput"), (f + "_some", r.name + "WhereInput"),
                         (f + "_none", r.name + "WhereInput")]
        own = self.name + ("ScalarWhereInput" if scalar_only else "WhereInput")
        keys += [("AND", "[%s!]" % own), ("OR", "[%s!]" % own), ("NOT", "[%s!]" % own)]
        return keys


def upper(name):
    return name[:1].upper() + name[1:]


def input_block(name, keys):
    return "input %s {\n%s}\n" % (name, "".join("  %s: %s\n" % (k, t) for k, t in keys))


def build(rng, enums, entity_count, op_count):
    entities = [Entity("S" + n) for n in ENTITY_NAMES[:entity_count]]
    # Relations first (they count towards the keys), then scalar fields until the target size.
    for i, e in enumerate(entities):
        others = [o for o in entities if o is not e]
        for _ in range(rng.randint(1, 2)):
            r = rng.choice(others)
            e.to_one.append((r.lower + str(len(e.to_one)), r))
        for _ in range(rng.randint(0, 2)):
            r = rng.choice(others)
            e.to_many.append((r.plural + str(len(e.to_many)), r))
        target = FILTER_SIZES[i % len(FILTER_SIZES)]
        used = set()

        def fresh(words):
            for _ in range(100):
                w = rng.choice(words) + rng.choice(["", "Primary", "Secondary", "Billing", "Home", "Office"])
                if w not in used:
                    used.add(w)
                    return w
            w = "field%d" % len(used)
            used.add(w)
            return w
        size = 3 + len(e.to_one) + 3 * len(e.to_many)
        while size < target:
            room = target - size
            pick = rng.random()
            if room >= 14 and pick < 0.45:
                e.texts.append(fresh(FIELD_WORDS))
                size += 14
            elif room >= 8 and pick < 0.8:
                e.ordered.append((fresh(ORDERED_WORDS), rng.choice(["DateTime", "Int", "Float"])))
                size += 8
            elif room >= 4 and pick < 0.9:
                e.choices.append((fresh(FIELD_WORDS) + "Kind", rng.choice(enums)))
                size += 4
            else:
                e.flags.append(fresh(FLAG_WORDS))
                size += 2
    return entities


def scalar_fields(e, required_every=4):
    """The plain fields of create/update inputs: one key per schema field."""
    fields = []
    for i, f in enumerate(e.texts):
        fields.append((f, "String!" if i % required_every == 0 else "String"))
    for f, t in e.ordered:
        fields.append((f, t))
    for f in e.flags:
        fields.append((f, "Boolean"))
    for f, en in e.choices:
        fields.append((f, en))
    return fields


def emit(entities, op_count, update_count):
    files = {}  # relative path -> text
    inputs = {"filters": [], "scalar_filters": [], "creates": [], "updates": [], "nested_updates": []}
    have = set()

    def add(family, name, keys):
        if name not in have:
            have.add(name)
            inputs[family].append(input_block(name, keys))

    def shape(family, name, keys):
        """Adds input `name` once, its keys made by keys() (which may add the types they name)."""
        if name not in have:
            have.add(name)
            slot = len(inputs[family])
            inputs[family].append(None)
            inputs[family][slot] = input_block(name, keys())
        return name

    scalar_entities = set(e.name for e in entities[:21])
    unique_entities = set(e.name for e in entities[:35])
    create_entities = entities[:36]

    for e in entities:
        add("filters", e.name + "WhereInput", e.where_keys())
        if e.name in scalar_entities:
            add("scalar_filters", e.name + "ScalarWhereInput", e.where_keys(scalar_only=True))
        if e.name in unique_entities:
            add("creates", e.name + "WhereUniqueInput", [("id", "ID"), (e.lower + "Code", "String")])

    def unique(r):
        return shape("creates", r.name + "WhereUniqueInput", lambda: [("id", "ID"), (r.lower + "Code", "String")])

    def scalar_where(r):
        return shape("scalar_filters", r.name + "ScalarWhereInput", lambda: r.where_keys(scalar_only=True))

    def optional(keys):
        return [(k, t.rstrip("!")) for k, t in keys]

    # Back relations: for X.f -> R, R's create/update shapes "without f" leave the back field out.
    def create_without(r, back):
        return shape("creates", "%sCreateWithout%sInput" % (r.name, upper(back)), lambda: scalar_fields(r) + [
            (f, create_one(rr, f)) for f, rr in r.to_one] + [(f, create_many(rr, f)) for f, rr in r.to_many])

    def create_one(r, back):
        return shape("creates", "%sCreateOneWithout%sInput" % (r.name, upper(back)),
                     lambda: [("create", create_without(r, back)), ("connect", unique(r))])

    def create_many(r, back):
        return shape("creates", "%sCreateManyWithout%sInput" % (r.name, upper(back)),
                     lambda: [("create", "[%s!]" % create_without(r, back)), ("connect", "[%s!]" % unique(r))])

    def update_data(r, back):
        return shape("nested_updates", "%sUpdateWithout%sDataInput" % (r.name, upper(back)), lambda: optional(
            scalar_fields(r)) + [(f, update_one(rr, f)) for f, rr in r.to_one] + [
            (f, update_many(rr, f)) for f, rr in r.to_many])

    def update_one(r, back):
        upsert = "%sUpsertWithout%sInput" % (r.name, upper(back))
        name = shape("nested_updates", "%sUpdateOneWithout%sInput" % (r.name, upper(back)), lambda: [
            ("create", create_without(r, back)), ("connect", unique(r)), ("disconnect", "Boolean"),
            ("delete", "Boolean"), ("update", update_data(r, back)), ("upsert", upsert)])
        shape("nested_updates", upsert,
              lambda: [("update", update_data(r, back) + "!"), ("create", create_without(r, back) + "!")])
        return name

    def many_data(r):
        data = shape("nested_updates", r.name + "UpdateManyDataInput", lambda: optional(scalar_fields(r)))
        return shape("nested_updates", r.name + "UpdateManyWithWhereNestedInput",
                     lambda: [("where", scalar_where(r) + "!"), ("data", data + "!")])

    def update_many(r, back):
        with_unique = "%sUpdateWithWhereUniqueWithout%sInput" % (r.name, upper(back))
        upsert = "%sUpsertWithWhereUniqueWithout%sInput" % (r.name, upper(back))
        u = unique(r)
        name = shape("nested_updates", "%sUpdateManyWithout%sInput" % (r.name, upper(back)), lambda: [
            ("create", "[%s!]" % create_without(r, back)), ("connect", "[%s!]" % u), ("set", "[%s!]" % u),
            ("disconnect", "[%s!]" % u), ("delete", "[%s!]" % u), ("update", "[%s!]" % with_unique),
            ("updateMany", "[%s!]" % many_data(r)), ("deleteMany", "[%s!]" % scalar_where(r)),
            ("upsert", "[%s!]" % upsert)])
        shape("nested_updates", with_unique, lambda: [("where", u + "!"), ("data", update_data(r, back) + "!")])
        shape("nested_updates", upsert, lambda: [("where", u + "!"), ("update", update_data(r, back) + "!"),
                                                 ("create", create_without(r, back) + "!")])
        return name

    for e in create_entities:
        add("creates", e.name + "CreateInput", scalar_fields(e) + [(f, create_one(r, f)) for f, r in e.to_one] +
            [(f, create_many(r, f)) for f, r in e.to_many])
    for e in create_entities[:update_count]:
        add("updates", e.name + "UpdateInput", optional(scalar_fields(e)) + [(f, update_one(r, f)) for f, r in e.to_one] +
            [(f, update_many(r, f)) for f, r in e.to_many])

    for family, blocks in inputs.items():
        for n, start in enumerate(range(0, len(blocks), 20)):
            files["inputs/%s/synthetic_%d.graphql" % (family, n)] = "\n".join(blocks[start:start + 20])

    # Object types and the operations over them.
    objects = []
    for e in entities:
        fields = ["  id: ID!\n"]
        fields += ["  %s: String%s\n" % (f, "!" if i == 0 else "") for i, f in enumerate(e.texts)]
        fields += ["  %s: %s\n" % (f, "Float" if t == "Float" else ("Int" if t == "Int" else "DateTime"))
                   for f, t in e.ordered]
        fields += ["  %s: Boolean\n" % f for f in e.flags]
        fields += ["  %s: %s\n" % (f, en) for f, en in e.choices]
        fields += ["  %s: %s\n" % (f, r.name) for f, r in e.to_one]
        fields += ["  %s: [%s!]\n" % (f, r.name) for f, r in e.to_many]
        objects.append("type %s {\n%s}\n" % (e.name, "".join(fields)))
    queries, mutations, ops = [], [], {}

    def selection(e, depth, indent, budget):
        lines = [indent + "id"]
        plain = e.texts[:6] + [f for f, _ in e.ordered[:4]] + e.flags[:2] + [f for f, _ in e.choices[:2]]
        lines += [indent + f for f in plain]
        if depth > 0:
            for f, r in (e.to_one + e.to_many)[:budget]:
                lines.append(indent + f + " {")
                lines += selection(r, depth - 1, indent + "  ", max(1, budget - 1))
                lines.append(indent + "}")
        return lines

    for i in range(op_count):
        e = entities[i % len(entities)]
        area_q = "%sQ" % e.name
        area_m = "%sM" % e.name
        if i % 2 == 0:
            name = "synFetch%sQuery%d" % (e.name, i)
            head = "query %s($where: %sWhereInput) {" % (name, e.name)
            root, field, call = e.lower + "Area", "getAll", "getAll(where: $where)"
        else:
            name = "synUpdate%sMutation%d" % (e.name, i)
            if e.name + "UpdateInput" in have:
                head = "mutation %s($data: %sUpdateInput!, $where: %sWhereUniqueInput!) {" % (name, e.name, e.name)
                call = "update(data: $data, where: $where)"
            else:
                head = "mutation %s($where: %sWhereUniqueInput!) {" % (name, e.name)
                call = "touch(where: $where)"
            root, field = e.lower + "Area", None
        body = [head, "  %s {" % root, "    " + call + " {"]
        body += selection(e, 2, "      ", 3)
        body += ["    }", "  }", "}"]
        ops["operations/%s.graphql" % name] = "\n".join(body) + "\n"
        if i % 2 == 0:
            queries.append("  %s: %s\n" % (root, area_q))
        else:
            mutations.append("  %s: %s\n" % (root, area_m))
    for e in entities:
        objects.append("type %sQ {\n  getAll(where: %sWhereInput): [%s!]\n}\n" % (e.name, e.name, e.name))
        m = []
        if e.name + "UpdateInput" in have:
            m.append("  update(data: %sUpdateInput!, where: %sWhereUniqueInput!): %s\n" % (e.name, e.name, e.name))
        if e.name + "WhereUniqueInput" in have:
            m.append("  touch(where: %sWhereUniqueInput!): %s\n" % (e.name, e.name))
        if m:
            objects.append("type %sM {\n%s}\n" % (e.name, "".join(m)))
    objects.append("extend type Query {\n%s}\n" % "".join(sorted(set(queries))))
    objects.append("extend type Mutation {\n%s}\n" % "".join(sorted(set(mutations))))
    files["objects/synthetic.graphql"] = "\n".join(objects)
    files.update(ops)
    return files


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", required=True)
    parser.add_argument("--base", default=os.path.join(HERE, "..", "..", "schema"))
    parser.add_argument("--seed", type=int, default=9)
    parser.add_argument("--entities", type=int, default=45)
    parser.add_argument("--inputs", type=int, default=616, help="input types to aim at, the base's included")
    parser.add_argument("--operations", type=int, default=None,
                        help="synthetic operations (default: as many as bring the total to 44)")
    args = parser.parse_args(argv)
    base = Schema(args.base)
    base_ops = len([f for f in os.listdir(os.path.join(args.base, "operations")) if f.endswith(".graphql")])
    op_count = args.operations if args.operations is not None else max(0, 44 - base_ops)
    rng = random.Random(args.seed)
    enums = sorted(base.enums)
    entities = build(rng, enums, args.entities, op_count)
    # The number of entities with update inputs that brings the input types closest to the target.
    base_inputs = len(base.inputs)

    def count(files):
        return sum(t.count("\ninput ") + t.startswith("input ") for r, t in files.items() if r.startswith("inputs/"))
    files = min((emit(entities, op_count, k) for k in range(0, 37)),
                key=lambda f: abs(base_inputs + count(f) - args.inputs))
    if os.path.exists(args.out):
        shutil.rmtree(args.out)
    shutil.copytree(args.base, args.out)
    for rel, text in files.items():
        path = os.path.join(args.out, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
    total = Schema(args.out)
    keys = sum(len(i["fields"]) for i in total.inputs.values())
    print("%s: %d input types (%d keys), %d enums, %d operations" % (
        args.out, len(total.inputs), keys, len(total.enums),
        len([f for f in os.listdir(os.path.join(args.out, "operations")) if f.endswith(".graphql")])))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
