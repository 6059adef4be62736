# SPDX-License-Identifier: Apache-2.0
"""The tables of a report's fields, made from its JSON Schema under schemas/: a table for the
report's top-level object and one for each object within it, each row a key, its type and its
schema's description. tools/refresh-readme writes them into docs/json.md's `fields` blocks, and
a test holds the page to them.

Objects of another schema file (a report's context, the reports a fleet carries) get no table
here: they have their own block."""

import json
import textwrap
from pathlib import Path

SCHEMAS = Path(__file__).resolve().parents[1] / "schemas"


def load(name):
    return json.loads((SCHEMAS / f"{name}.schema.json").read_text())


class Walk:
    """The objects of one schema, in the order a report has them, each with every path it is
    found at."""

    def __init__(self, name):
        self.name = name
        self.schema = load(name)
        self.tables = []  # [paths, object schema]
        self.by_node = {}  # id(object schema) -> its entry in tables

    def local(self, node):
        """The node a reference within this file leads to, or the node itself when it has keys
        of its own beside its reference."""
        while "$ref" in node and node["$ref"].startswith("#/") and "properties" not in node:
            target = self.schema
            for step in node["$ref"][2:].split("/"):
                target = target[step]
            node = target
        return node

    def properties(self, node):
        """The keys of an object, with those of a local definition it refers to: "format" first,
        as the reports write it."""
        own = dict(node.get("properties", {}))
        merged = {}
        if "format" in own:
            merged["format"] = own.pop("format")
        if "$ref" in node and node["$ref"].startswith("#/"):
            merged.update(self.properties(self.local({"$ref": node["$ref"]})))
        merged.update(own)
        return merged

    def required(self, node):
        found = set(node.get("required", []))
        if "$ref" in node and node["$ref"].startswith("#/"):
            found |= self.required(self.local({"$ref": node["$ref"]}))
        return found

    def visit(self, node, path, description):
        node = self.local(node)
        if id(node) in self.by_node:
            self.by_node[id(node)][0].append(path)
            return
        entry = [[path], node, node.get("description", description)]
        self.by_node[id(node)] = entry
        self.tables.append(entry)
        for key, each in self.properties(node).items():
            child = self.object_within(each)
            if child is not None:
                suffix = "[]" if self.local(each).get("type") == "array" else ""
                self.visit(child, f"{path}.{key}{suffix}" if path else f"{key}{suffix}",
                           each.get("description", ""))

    def object_within(self, node):
        """The object schema a property holds, itself or as its array's items, when it is of
        this file and has keys of its own; else None."""
        node = self.local(node)
        if node.get("type") == "array" or "items" in node:
            node = self.local(node.get("items", {}))
        if "$ref" in node:
            return None
        return node if self.properties(node) else None


def elsewhere(reference):
    """What a reference to another schema file names: a report, or an object within one."""
    target, _, within = reference.partition("#")
    target = target.removesuffix(".schema.json")
    if within:
        return f"`{target}`'s `{within.rsplit('/', 1)[-1]}` object"
    return f"`{target}` report" if "context" not in target else f"`{target}` object"


def type_text(walk, node):
    """A property's type in words."""
    node = walk.local(node)
    if "const" in node:
        return f'`{json.dumps(node["const"])}`'
    if "enum" in node:
        words = [f"`{json.dumps(word)}`" for word in node["enum"]]
        return ", ".join(words[:-1]) + " or " + words[-1] if len(words) > 1 else words[0]
    if "oneOf" in node:
        return " or ".join(type_text(walk, each) for each in node["oneOf"])
    if "allOf" in node and "type" not in node:
        return type_text(walk, node["allOf"][0])
    if "$ref" in node:
        return elsewhere(node["$ref"])
    types = node.get("type", "object")
    types = types if isinstance(types, list) else [types]
    words = []
    for each in types:
        if each == "array":
            items = walk.local(node.get("items", {}))
            if walk.object_within(node) is not None:
                words.append("array of objects")
            elif "$ref" in items:
                words.append(f"array of {elsewhere(items['$ref'])}s")
            elif "enum" in items:
                words.append(f"array of {type_text(walk, items)}")
            else:
                words.append(f"array of {items.get('type', 'value')}s")
        else:
            words.append(each)
    return " or ".join(words)


def tables(name):
    """The Markdown of a schema's field tables."""
    walk = Walk(name)
    walk.visit(walk.schema, "", "")
    out = []
    for paths, node, description in walk.tables:
        where = " and ".join(f"`{path}`" for path in paths if path)
        caption = f"{where}: {description}." if where else description
        out.append(textwrap.fill(caption, width=100, break_long_words=False,
                                 break_on_hyphens=False))
        out.append("")
        out.append("| key | type | meaning |")
        out.append("|---|---|---|")
        required = walk.required(node)
        for key, each in walk.properties(node).items():
            kind = type_text(walk, each)
            if key not in required:
                kind += ", not always present"
            description = each.get("description") or walk.local(each).get("description", "")
            out.append(f"| `{key}` | {kind} | {description} |")
        out.append("")
    return "\n".join(out).rstrip() + "\n"


def names():
    """The schemas under schemas/, by name."""
    return sorted(path.name.removesuffix(".schema.json") for path in SCHEMAS.glob("*.schema.json"))
