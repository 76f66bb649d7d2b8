#!/usr/bin/python3
"""The layer check passes a tree whose includes point down and refuses one arrow back up or sideways,
and a public header that includes an internal one."""

import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
CHECKER = os.path.join(HERE, "..", "..", "tools", "check_layers.py")

# One file per layer, each including the layers right below it: the layering of the library in
# miniature.
CLEAN_TREE = {
    "mobrix/error.hpp": "#pragma once\n",
    "mobrix/response.hpp": '#pragma once\n#include "mobrix/error.hpp"\n',
    "mobrix/platform/queue.hpp": '#pragma once\n#include "mobrix/error.hpp"\n#include <vector>\n',
    "mobrix/platform/internal/holder.hpp": '#include "mobrix/platform/queue.hpp"\n',
    "mobrix/graphql/client.hpp": '#include "mobrix/response.hpp"\n#include "mobrix/platform/queue.hpp"\n',
    "mobrix/backend/service.hpp": '#include "mobrix/graphql/client.hpp"\n',
    "mobrix/backend/service.cpp": '#include "mobrix/backend/service.hpp"\n#include "mobrix/platform/internal/holder.hpp"\n',
    "mobrix/backend/internal/answers.hpp": '#include "mobrix/backend/service.hpp"\n#include "mobrix/platform/internal/holder.hpp"\n',
    "mobrix/tbit/stack.hpp": '#include "mobrix/platform/queue.hpp"\n',
    "mobrix/lease/manager.cpp": '#include "mobrix/backend/service.hpp"\n',
    "mobrix/vehicle/manager.cpp": (
        '#include "mobrix/backend/service.hpp"\n#include "mobrix/tbit/stack.hpp"\n'
        '#include "mobrix/graphql/client.hpp"\n'
    ),
    "mobrix/notes.txt": '#include "mobrix/lease/manager.cpp"\n',  # not a source file
    # The sandbox beside the library: public SDK headers and its own.
    "sandbox/include/mobrix/sandbox/backend.hpp": '#include "mobrix/backend/service.hpp"\n#include <vector>\n',
    "sandbox/src/backend.cpp": '#include "mobrix/sandbox/backend.hpp"\n#include "answers.hpp"\n',
}


def run_checker(*trees):
    """Writes each tree into a root of its own and runs the checker on all the roots."""
    with tempfile.TemporaryDirectory() as top:
        roots = []
        for number, tree in enumerate(trees):
            root = os.path.join(top, f"root{number}")
            roots.append(root)
            for path, text in tree.items():
                full = os.path.join(root, path)
                os.makedirs(os.path.dirname(full), exist_ok=True)
                with open(full, "w", encoding="utf-8") as out:
                    out.write(text)
        stamp = os.path.join(top, "layers.stamp")
        done = subprocess.run([sys.executable, CHECKER, *roots, "--stamp", stamp], capture_output=True, text=True)
        return done.returncode, done.stderr, os.path.exists(stamp)


class LayerCheck(unittest.TestCase):
    def test_a_tree_that_points_down_passes(self):
        code, errors, stamped = run_checker(CLEAN_TREE)
        self.assertEqual(code, 0, errors)
        self.assertTrue(stamped)

    def test_one_bad_include_fails_and_names_the_place(self):
        cases = [
            # (name, file, text, words the message must hold)
            ("backend includes lease (up)", "mobrix/backend/answers.hpp", '#include "mobrix/lease/manager.cpp"\n',
             ["mobrix/backend/answers.hpp:1", "backend may not include mobrix/lease/manager.cpp"]),
            ("platform includes graphql (up)", "mobrix/platform/url.cpp", '\n#include "mobrix/graphql/client.hpp"\n',
             ["mobrix/platform/url.cpp:2", "platform may not include"]),
            ("root includes platform (up)", "mobrix/status.hpp", '#include "mobrix/platform/queue.hpp"\n',
             ["root may not include mobrix/platform/queue.hpp"]),
            ("graphql includes backend (up)", "mobrix/graphql/store.cpp", '  #  include "mobrix/backend/service.hpp"\n',
             ["graphql may not include mobrix/backend/service.hpp"]),
            ("tbit includes backend (tbit sits over platform only)", "mobrix/tbit/link.cpp",
             '#include "mobrix/backend/service.hpp"\n', ["tbit may not include"]),
            ("lease includes vehicle (sideways)", "mobrix/lease/flow.cpp", '#include "mobrix/vehicle/manager.cpp"\n',
             ["lease may not include mobrix/vehicle/manager.cpp"]),
            ("vehicle includes lease (sideways)", "mobrix/vehicle/rent.cpp", '#include <mobrix/lease/manager.cpp>\n',
             ["vehicle may not include mobrix/lease/manager.cpp"]),
            ("relative include", "mobrix/backend/other.cpp", '#include "../lease/manager.cpp"\n',
             ['quoted include "../lease/manager.cpp"']),
            ("climbing include", "mobrix/backend/climb.cpp", '#include "mobrix/backend/../lease/manager.cpp"\n',
             ["climbs out of its folder"]),
            ("folder with no layer", "mobrix/payments/pay.hpp", '#include "mobrix/error.hpp"\n',
             ["mobrix/payments/ has no layer"]),
            ("include of a folder with no layer", "mobrix/lease/pay.cpp", '#include "mobrix/payments/pay.hpp"\n',
             ["names mobrix/payments/, which has no layer"]),
            ("the library includes the sandbox", "mobrix/vehicle/demo.cpp", '#include "mobrix/sandbox/backend.hpp"\n',
             ["mobrix/vehicle/demo.cpp:1", "the SDK never includes the sandbox"]),
            ("the sandbox includes an internal header", "sandbox/src/peek.cpp",
             '#include "mobrix/platform/internal/holder.hpp"\n',
             ["sandbox/src/peek.cpp:1", "installed headers only"]),
            ("an installed sandbox header includes a private one", "sandbox/include/mobrix/sandbox/world.hpp",
             '#include "answers.hpp"\n', ['sandbox/include/mobrix/sandbox/world.hpp:1: quoted include "answers.hpp"']),
            ("public header includes an internal one (its own layer's)", "mobrix/backend/api.hpp",
             '#include "mobrix/backend/service.hpp"\n#include "mobrix/backend/internal/answers.hpp"\n',
             ["mobrix/backend/api.hpp:2: public header includes internal mobrix/backend/internal/answers.hpp"]),
            ("public header includes an internal one (a lower layer's)", "mobrix/lease/record.hpp",
             '#include <mobrix/platform/internal/holder.hpp>\n',
             ["mobrix/lease/record.hpp:1: public header includes internal mobrix/platform/internal/holder.hpp"]),
        ]
        for name, path, text, words in cases:
            with self.subTest(name):
                tree = dict(CLEAN_TREE)
                tree[path] = text
                code, errors, stamped = run_checker(tree)
                self.assertEqual(code, 1, name)
                self.assertFalse(stamped, name)
                for word in words:
                    self.assertIn(word, errors)


    def test_every_root_is_checked(self):
        # The build's generated tree is a second root; its code belongs to the graphql layer.
        generated = {"mobrix/graphql/enums/Role.hpp": '#include "mobrix/graphql/client.hpp"\n'}
        self.assertEqual(run_checker(CLEAN_TREE, generated)[0], 0)
        generated["mobrix/graphql/operations/Fetch.hpp"] = '#include "mobrix/backend/service.hpp"\n'
        code, errors, _ = run_checker(CLEAN_TREE, generated)
        self.assertEqual(code, 1)
        self.assertIn("mobrix/graphql/operations/Fetch.hpp:1: graphql may not include mobrix/backend/service.hpp", errors)


if __name__ == "__main__":
    unittest.main()
