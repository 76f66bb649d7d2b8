"""The GraphQL code generator of Mobrix: naming rules (naming), the schema and its one mapping of
GraphQL types to C++ value types (schema), the description of what is generated (model), and the
writers of the C++ files (emit). tools/codegen/mobrix_codegen.py is the command."""


class CodegenError(Exception):
    """A schema or document the generator refuses; the message names the file and the cause."""


def fail(message):
    raise CodegenError(message)
