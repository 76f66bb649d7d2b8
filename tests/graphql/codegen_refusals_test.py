#!/usr/bin/python3
"""The generator refuses a broken schema with a message instead of emitting code that fails later."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURE = os.path.join(HERE, "codegen_fixture")
GENERATOR = os.path.join(HERE, "..", "..", "tools", "codegen", "mobrix_codegen.py")
sys.path.insert(0, os.path.dirname(GENERATOR))
import mobrix_codegen  # noqa: E402


class Names(unittest.TestCase):
    def test_naming_rules(self):
        table = [
            (mobrix_codegen.input_label, "id_not_starts_with", "idNotStartsWith"),
            (mobrix_codegen.input_label, "displayName_not", "displayNameNot"),
            (mobrix_codegen.input_label, "id_token_not_in", "idTokenNotIn"),
            (mobrix_codegen.input_label, "UID_not", "uidNot"),
            (mobrix_codegen.input_label, "altPhone1_lt", "altPhone1Lt"),
            (mobrix_codegen.input_label, "rentalCompanies_every", "rentalCompaniesEvery"),
            (lambda k: mobrix_codegen.cpp_name(mobrix_codegen.input_label(k)), "AND", "and_"),
            (lambda k: mobrix_codegen.cpp_name(mobrix_codegen.input_label(k)), "NOT", "not_"),
            (lambda k: mobrix_codegen.cpp_name(mobrix_codegen.input_label(k)), "delete", "delete_"),
            (mobrix_codegen.cpp_name, "__typename", "typename_"),
            (mobrix_codegen.cpp_name, "__unknown", "unknown_"),
            (mobrix_codegen.cpp_name, "long", "long_"),
            (mobrix_codegen.enum_case_name, "UPDATE_REQUIRED", "updateRequired"),
            (mobrix_codegen.enum_case_name, "GPS_IOT", "gpsIot"),
            (mobrix_codegen.enum_case_name, "VIEW_PLUS", "viewPlus"),
            (mobrix_codegen.enum_case_name, "ASSIGNED_1", "assigned_1"),
            (mobrix_codegen.enum_case_name, "DEFAULT", "default_"),
            (mobrix_codegen.fold_caps, "shareKYC", "shareKyc"),
            (mobrix_codegen.fold_caps, "sendSMS", "sendSms"),
            (mobrix_codegen.fold_caps, "KYCDocs", "KycDocs"),
            (mobrix_codegen.fold_caps, "registerC2ULease", "registerC2ULease"),
            (mobrix_codegen.singular, "metrics", "metric"),
            (mobrix_codegen.singular, "invoices", "invoice"),
            (mobrix_codegen.singular, "activities", "activity"),
            (mobrix_codegen.singular, "getAllRentalCompanies", "getAllRentalCompany"),
            (mobrix_codegen.singular, "metadata", "metadatum"),
            (mobrix_codegen.singular, "paymentMeta", "paymentMetum"),
            (mobrix_codegen.singular, "vertices", "vertex"),
            (mobrix_codegen.singular, "indices", "index"),
            (mobrix_codegen.singular, "devices", "device"),
            (mobrix_codegen.singular, "documentStatus", "documentStatus"),
            (mobrix_codegen.singular, "aliases", "aliases"),
            (mobrix_codegen.singular, "address", "address"),
            (mobrix_codegen.singular, "getLeasesForUser", "getLeasesForUser"),
            (mobrix_codegen.singular, "setPin", "setPin"),
            (mobrix_codegen.singular, "keys", "key"),
        ]
        for fn, given, expected in table:
            with self.subTest(given):
                self.assertEqual(fn(given), expected)

    def test_class_names(self):
        for op, kind, expected in [("verifyPinQuery", "query", "VerifyPinQueryQuery"),
                                   ("fetchUserKYCDocs", "query", "FetchUserKycDocsQuery"),
                                   ("downloadOTAQuery", "query", "DownloadOtaQueryQuery"),
                                   ("sendEmergencySMSMutation", "mutation", "SendEmergencySmsMutationMutation"),
                                   ("createNewLeaseMutationWithCashfree", "mutation",
                                    "CreateNewLeaseMutationWithCashfreeMutation")]:
            with self.subTest(op):
                self.assertEqual(mobrix_codegen.operation_class_name(op, kind), expected)


class Refusals(unittest.TestCase):
    def run_generator(self, edit):
        with tempfile.TemporaryDirectory() as tmp:
            schema = os.path.join(tmp, "schema")
            shutil.copytree(FIXTURE, schema)
            edit(schema)
            out = os.path.join(tmp, "out")
            result = subprocess.run(["/usr/bin/python3", GENERATOR, "--schema", schema, "--out", out],
                                    capture_output=True, text=True)
            written = os.path.isdir(out) and any(files for _, _, files in os.walk(out))
            return result, written

    @staticmethod
    def add(schema, rel, text):
        path = os.path.join(schema, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "a", encoding="utf-8") as f:
            f.write("\n" + text + "\n")

    def assertRefused(self, edit, *fragments):
        result, written = self.run_generator(edit)
        self.assertEqual(result.returncode, 1, result.stderr)
        for fragment in fragments:
            self.assertIn(fragment, result.stderr)
        self.assertFalse(written, "nothing may be written after a refusal")

    def test_fixture_generates(self):
        result, written = self.run_generator(lambda schema: None)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertTrue(written)

    def test_cases(self):
        cases = [
            ("duplicate input key", "inputs/filters/x.graphql", "input ToyDupInput { id: ID\n id: String }",
             ["duplicate key", "'id'", "ToyDupInput"]),
            ("duplicate type", "inputs/creates/x.graphql", "input ToyWhereUniqueInput { id: ID }",
             ["duplicate type", "ToyWhereUniqueInput"]),
            ("duplicate enum value", "enums/x.graphql", "enum ToyDup { A\n B\n A }", ["duplicate value", "ToyDup"]),
            ("duplicate object field across extensions", "objects/x.graphql", "extend type Query { toys: ToysQ }",
             ["duplicate field", "toys"]),
            ("unknown input field type", "inputs/filters/x.graphql", "input ToyBad { a: NoSuchType }",
             ["unknown type", "NoSuchType"]),
            ("unknown argument type", "objects/x.graphql", "extend type Query { bad(a: Nope): Int }",
             ["unknown type", "Nope"]),
            ("key clash after lower camel case", "inputs/filters/x.graphql", "input ToyClash { id_not: ID\n idNot: ID }",
             ["C++ name clash", "idNot"]),
            ("label clashing with a member", "inputs/filters/x.graphql", "input ToyClash2 { graphQLMap: ID }",
             ["C++ name clash", "graphQLMap"]),
            ("enum cases clashing", "enums/x.graphql", "enum ToyCase { GPS_IOT\n gps_iot }", ["C++ name clash", "gpsIot"]),
            ("type named like a runtime type", "inputs/filters/x.graphql", "input Field { a: ID }",
             ["C++ name clash", "Field"]),
            ("input family folder unknown", "inputs/misc/x.graphql", "input ToyMisc { a: ID }", ["unknown input family"]),
            ("document not valid", "operations/toyBadQuery.graphql",
             "query toyBadQuery {\n  toys {\n    nope\n  }\n}", ["toyBadQuery", "nope"]),
            ("document named unlike its file", "operations/toyOtherQuery.graphql",
             "query toyNamedQuery {\n  toys {\n    count\n  }\n}", ["file name"]),
            ("duplicate response key", "operations/toyTwiceQuery.graphql",
             "query toyTwiceQuery {\n  toys {\n    count\n    count\n  }\n}", ["duplicate key", "count"]),
            ("nested result types of one name", "operations/toySameQuery.graphql",
             "query toySameQuery {\n  toys {\n    get(where: {id: \"1\"}) {\n      metrics {\n        odometer\n      }\n"
             "      metric: metrics {\n        odometer\n      }\n    }\n  }\n}", ["alias"]),
            ("operation class clash", "operations/ToyCountQuery.graphql",
             "query ToyCountQuery {\n  toys {\n    count\n  }\n}", ["C++ name clash", "ToyCountQueryQuery"]),
        ]
        for name, rel, text, fragments in cases:
            with self.subTest(name):
                self.assertRefused(lambda schema: self.add(schema, rel, text), *fragments)

    def test_singular_result_types_clash(self):
        # "metric" and "metrics" both give the nested type Metric.
        def edit(schema):
            self.add(schema, "objects/x.graphql", "extend type Toy { metric: ToyMetrics }")
            self.add(schema, "operations/toyMetricQuery.graphql",
                     "query toyMetricQuery {\n  toys {\n    get(where: {id: \"1\"}) {\n      metric {\n        odometer\n"
                     "      }\n      metrics {\n        odometer\n      }\n    }\n  }\n}")
        self.assertRefused(edit, "C++ name clash", "Metric")


if __name__ == "__main__":
    unittest.main()
