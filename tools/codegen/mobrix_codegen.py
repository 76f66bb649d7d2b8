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
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from generator import CodegenError  # noqa: E402
from generator.emit import generate  # noqa: E402
from generator.naming import (cpp_name, enum_case_name, fold_caps, input_label,  # noqa: E402,F401
                              operation_class_name, singular)
from generator.schema import Schema  # noqa: E402,F401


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
