"""C++ names of everything the generator emits, and the clash checks that keep them distinct."""

import re

from . import fail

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
                 "ValueMapMisuse", "InputEntry", "InputMap", "InputPair", "InputObject", "StringKeyHash",
                 "ValueTypeInfo", "ValueKind", "ResultMap", "ResultPair", "BasicResultPair", "ResultObject",
                 "ResultValueKind", "FieldDescription", "FieldDescriptions", "OperationType", "GraphQLOperation",
                 "detail", "client", "internal", "InputEncodingErrorCode",
                 "InputFieldDescription", "InputFieldDescriptions"}
INPUT_MEMBERS = {"graphQLMap", "Args", "toJSON", "graphQLTypeName", "fieldDescriptions"}
RESULT_MEMBERS = {"resultMap", "possibleTypes", "fieldDescriptions", "missingNonNullField"}
OPERATION_MEMBERS = {"operationType", "operationName", "operationDocument", "Data", "variables", "variablesJSON"}
ENUM_MEMBERS = {"Case", "graphQLTypeName", "caseValue", "isUnknown", "rawValue", "allCases", "hashValue",
                "fromJSON", "unknown_"}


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
