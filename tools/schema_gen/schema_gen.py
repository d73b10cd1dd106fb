#!/usr/bin/env python3
"""Generates the typed table layer from the table descriptions.

Input: app/core/database/tables/schema.toml (version, creation order) and one
<table>.toml per table. Output, under --out (build/generated/core/database):

  schema.h, schema.cpp        the catalogue: TableDef/ColumnDef/IndexDef data,
                              DDL, the "added in version" of every table,
                              column and index
  tables/<table>.h            row type, companion and table class of a table
  tables_code_<n>.cpp         their code, a few tables per file
  tables.h                    includes every table header
  tables_fwd.h                the class names and the member lists
  tables_json.cpp             toJson of every row type

Only data and thin typed wrappers are generated; validation, mapping and
statement building live in app/core/database/table.cpp.

Standard library only. Files whose content is unchanged are not rewritten.
"""

from __future__ import annotations

import argparse
import os
import re
import sys
import tomllib

KINDS = {
    "text": ("Text", "std::string", "text"),
    "integer": ("Integer", "std::int64_t", "integer"),
    "boolean": ("Boolean", "bool", "boolean"),
    "datetime": ("DateTime", "UnixTime", "time"),
    "decimal": ("Decimal", "Decimal", "decimal"),
}
SQL_TYPES = {"text": "TEXT", "decimal": "TEXT", "integer": "INTEGER", "boolean": "INTEGER", "datetime": "INTEGER"}
ON_DELETE = {"CASCADE", "SET NULL", "RESTRICT"}
# Index column names that SQL reads as keywords and so are written quoted.
SQL_KEYWORDS = {"key", "order", "group", "index", "table", "default", "values", "check", "references"}
CPP_KEYWORDS = {
    "alignas", "alignof", "and", "asm", "auto", "bool", "break", "case", "catch", "char", "class", "const",
    "constexpr", "continue", "default", "delete", "do", "double", "else", "enum", "explicit", "export",
    "extern", "false", "float", "for", "friend", "goto", "if", "inline", "int", "long", "mutable",
    "namespace", "new", "noexcept", "not", "nullptr", "operator", "or", "private", "protected", "public",
    "register", "return", "short", "signed", "sizeof", "static", "struct", "switch", "template", "this",
    "throw", "true", "try", "typedef", "typename", "union", "unsigned", "using", "virtual", "void",
    "volatile", "while", "xor", "concept", "requires", "co_await", "co_return", "co_yield",
}
ROW_METHODS = {"hash", "toString", "toColumns", "toJson", "copyWith", "forEachField"}
COMPANION_MEMBERS = {"insert", "toString", "toColumns", "rowid", "forEachField"}
TABLE_METHODS = {
    "def", "sqlName", "aliasedName", "columns", "primaryKey", "column", "createTableSql", "selectList",
    "deleteStatement", "validateIntegrity", "insertStatement", "insertOrUpdateStatement", "updateStatement",
    "map", "createAlias", "plan",
}
COLUMN_KEYS = {
    "name", "field", "kind", "null", "default", "default_sql", "references", "on_delete", "on_delete_since",
    "min", "max", "since", "renamed_from", "renamed_in", "integer_primary_key",
}
TABLE_KEYS = {"table", "definition", "row", "companion", "since", "primary_key", "columns", "indexes", "file_order"}
INDEX_KEYS = {"member", "name", "columns", "unique", "since", "upgrade_creates", "where"}


class SchemaError(Exception):
    pass


def camel(snake: str) -> str:
    parts = snake.split("_")
    return parts[0] + "".join(p[:1].upper() + p[1:] for p in parts[1:])


def pascal(snake: str) -> str:
    return "".join(p[:1].upper() + p[1:] for p in snake.split("_"))


def quote_ident(name: str) -> str:
    return '"' + name.replace('"', '""') + '"'


def quote_literal(text: str) -> str:
    return "'" + text.replace("'", "''") + "'"


def cpp_string(text: str) -> str:
    out = []
    for ch in text:
        if ch == "\\":
            out.append("\\\\")
        elif ch == '"':
            out.append('\\"')
        elif ch == "\n":
            out.append("\\n")
        elif ord(ch) < 0x20:
            out.append("\\x%02x" % ord(ch))
        else:
            out.append(ch)
    return '"' + "".join(out) + '"'


def sv(text: str) -> str:
    return cpp_string(text) if text else "{}"


# ---------------------------------------------------------------------------
# Reading and checking


class Column:
    def __init__(self, table: "Table", index: int, raw: dict):
        unknown = set(raw) - COLUMN_KEYS
        if unknown:
            raise SchemaError(f"{table.name}: column {raw.get('name')}: unknown keys {sorted(unknown)}")
        self.table = table
        self.index = index
        self.name = raw["name"]
        if not re.fullmatch(r"[a-z][a-z0-9_]*", self.name):
            raise SchemaError(f"{table.name}: bad column name {self.name!r}")
        self.field = raw.get("field", camel(self.name))
        if self.field in CPP_KEYWORDS:
            raise SchemaError(f"{table.name}.{self.name}: field {self.field} is a C++ keyword")
        self.kind = raw["kind"]
        if self.kind not in KINDS:
            raise SchemaError(f"{table.name}.{self.name}: unknown kind {self.kind!r}")
        self.nullable = bool(raw.get("null", False))
        self.integer_pk = bool(raw.get("integer_primary_key", False))
        if self.integer_pk and self.kind != "integer":
            raise SchemaError(f"{table.name}.{self.name}: integer_primary_key needs kind integer")
        self.default = raw.get("default")
        self.default_sql = raw.get("default_sql")
        if self.default is not None and self.default_sql is not None:
            raise SchemaError(f"{table.name}.{self.name}: default and default_sql together")
        self._check_default()
        self.references = raw.get("references")
        self.on_delete = raw.get("on_delete")
        self.on_delete_since = int(raw.get("on_delete_since", 0))
        if (self.references is None) != (self.on_delete is None):
            raise SchemaError(f"{table.name}.{self.name}: references and on_delete go together")
        if self.on_delete is not None and self.on_delete not in ON_DELETE:
            raise SchemaError(f"{table.name}.{self.name}: bad on_delete {self.on_delete!r}")
        if self.on_delete_since and self.references is None:
            raise SchemaError(f"{table.name}.{self.name}: on_delete_since without references")
        self.min = raw.get("min")
        self.max = raw.get("max")
        if (self.min is not None or self.max is not None) and self.kind != "text":
            raise SchemaError(f"{table.name}.{self.name}: length bounds on a non-text column")
        if self.min is not None and self.max is not None and self.min > self.max:
            raise SchemaError(f"{table.name}.{self.name}: min above max")
        self.since = int(raw.get("since", table.since))
        if self.since < table.since:
            raise SchemaError(f"{table.name}.{self.name}: column older than its table")
        self.renamed_from = raw.get("renamed_from")
        self.renamed_in = int(raw.get("renamed_in", 0))
        if (self.renamed_from is None) != (self.renamed_in == 0):
            raise SchemaError(f"{table.name}.{self.name}: renamed_from and renamed_in go together")
        self.required = not self.nullable and not self.has_default and not self.integer_pk

    def _check_default(self):
        d = self.default
        if d is None:
            return
        ok = {
            "text": isinstance(d, str),
            "decimal": isinstance(d, str) and re.fullmatch(r"-?[0-9]+(\.[0-9]+)?", d or ""),
            "integer": isinstance(d, int) and not isinstance(d, bool),
            "boolean": isinstance(d, bool),
            "datetime": isinstance(d, int) and not isinstance(d, bool),
        }[self.kind]
        if not ok:
            raise SchemaError(f"{self.table.name}.{self.name}: default {d!r} does not fit kind {self.kind}")

    @property
    def has_default(self) -> bool:
        return self.default is not None or self.default_sql is not None

    @property
    def cpp_type(self) -> str:
        return KINDS[self.kind][1]

    @property
    def row_type(self) -> str:
        return f"std::optional<{self.cpp_type}>" if self.nullable else self.cpp_type

    def default_literal(self) -> str:
        if self.default_sql is not None:
            return "(" + self.default_sql + ")"
        if self.default is None:
            return ""
        if self.kind == "boolean":
            return "1" if self.default else "0"
        if self.kind in ("integer", "datetime"):
            return str(self.default)
        return quote_literal(self.default)

    def constraint(self, legacy: bool = False) -> str:
        if self.kind == "boolean":
            return f"CHECK ({quote_ident(self.name)} IN (0, 1))"
        if self.references:
            if legacy:
                return f"REFERENCES {self.references} (id)"
            return f"REFERENCES {self.references} (id) ON DELETE {self.on_delete}"
        return ""

    def definition(self, legacy: bool = False) -> str:
        out = quote_ident(self.name) + " " + SQL_TYPES[self.kind]
        out += " NULL" if self.nullable else " NOT NULL"
        lit = self.default_literal()
        if lit:
            out += " DEFAULT " + lit
        c = self.constraint(legacy)
        if c:
            out += " " + c
        return out


class Index:
    def __init__(self, table: "Table", raw: dict):
        unknown = set(raw) - INDEX_KEYS
        if unknown:
            raise SchemaError(f"{table.name}: index {raw.get('name')}: unknown keys {sorted(unknown)}")
        self.table = table
        self.member = raw["member"]
        self.name = raw["name"]
        self.columns = list(raw["columns"])
        self.unique = bool(raw.get("unique", False))
        self.since = int(raw.get("since", table.since))
        self.upgrade_creates = bool(raw.get("upgrade_creates", True))
        self.where = str(raw.get("where", ""))  # a partial index's rows
        if self.member != camel(self.name):
            raise SchemaError(f"{table.name}: index member {self.member} is not the camel form of {self.name}")
        for c in self.columns:
            if table.column(c) is None:
                raise SchemaError(f"{table.name}: index {self.name} names unknown column {c}")

    def create_sql(self) -> str:
        cols = ", ".join(quote_ident(c) if c in SQL_KEYWORDS else c for c in self.columns)
        where = f" WHERE {self.where}" if self.where else ""
        return f"CREATE {'UNIQUE ' if self.unique else ''}INDEX {self.name} ON {self.table.name} ({cols}){where}"


class Table:
    def __init__(self, name: str, raw: dict, source: str):
        unknown = set(raw) - TABLE_KEYS
        if unknown:
            raise SchemaError(f"{name}: unknown keys {sorted(unknown)}")
        self.source = source
        self.name = raw["table"]
        if self.name != name:
            raise SchemaError(f"{source}: table {self.name} in a file named {name}")
        self.definition = raw["definition"]
        self.row = raw["row"]
        self.companion = raw["companion"]
        self.member = camel(self.name)
        if self.definition != pascal(self.name) + "Table":
            raise SchemaError(f"{name}: definition must be {pascal(self.name)}Table")
        if self.companion != pascal(self.name) + "Companion":
            raise SchemaError(f"{name}: companion must be {pascal(self.name)}Companion")
        self.since = int(raw["since"])
        self.columns = [Column(self, i, c) for i, c in enumerate(raw["columns"])]
        seen_sql, seen_field = set(), set()
        for c in self.columns:
            if c.name in seen_sql or c.field in seen_field:
                raise SchemaError(f"{name}: duplicate column {c.name}")
            seen_sql.add(c.name)
            seen_field.add(c.field)
            if c.field in ROW_METHODS or c.field in COMPANION_MEMBERS or c.field in TABLE_METHODS:
                raise SchemaError(f"{name}.{c.name}: field {c.field} clashes with a generated member")
        self.primary_key = list(raw["primary_key"])
        for k in self.primary_key:
            if self.column(k) is None:
                raise SchemaError(f"{name}: primary key names unknown column {k}")
        int_pks = [c for c in self.columns if c.integer_pk]
        if int_pks and (len(self.primary_key) != 1 or self.primary_key[0] != int_pks[0].name):
            raise SchemaError(f"{name}: integer_primary_key must be the whole primary key")
        self.has_rowid_member = not int_pks
        self.indexes = [Index(self, i) for i in raw.get("indexes", [])]
        self.file_order = []
        for k in raw.get("file_order", []):
            c = self.column(k)
            if c is None:
                raise SchemaError(f"{name}: file_order names unknown column {k}")
            if c in self.file_order:
                raise SchemaError(f"{name}: file_order names {k} twice")
            self.file_order.append(c)

    def column(self, name: str):
        for c in self.columns:
            if c.name == name:
                return c
        return None

    def create_sql(self) -> str:
        cols = ", ".join(c.definition() for c in self.columns)
        key = ", ".join(quote_ident(k) for k in self.primary_key)
        return f"CREATE TABLE IF NOT EXISTS {quote_ident(self.name)} ({cols}, PRIMARY KEY ({key}));"

    @property
    def columns_struct(self) -> str:
        return pascal(self.name) + "Columns"

    @property
    def file_stem(self) -> str:
        return self.name


def load(tables_dir: str):
    with open(os.path.join(tables_dir, "schema.toml"), "rb") as f:
        manifest = tomllib.load(f)
    version = int(manifest["version"])
    tables = []
    for name in manifest["tables"]:
        path = os.path.join(tables_dir, name + ".toml")
        with open(path, "rb") as f:
            raw = tomllib.load(f)
        tables.append(Table(name, raw, path))
    by_name = {t.name: t for t in tables}
    if len(by_name) != len(tables):
        raise SchemaError("a table is listed twice")
    listed = {t + ".toml" for t in manifest["tables"]} | {"schema.toml"}
    for f in os.listdir(tables_dir):
        if f.endswith(".toml") and f not in listed:
            raise SchemaError(f"{f} is not listed in schema.toml")
    members = set()
    for t in tables:
        if t.since > version:
            raise SchemaError(f"{t.name}: since {t.since} is above the schema version")
        for c in t.columns:
            if c.references and c.references not in by_name:
                raise SchemaError(f"{t.name}.{c.name}: references unknown table {c.references}")
            if c.references and by_name[c.references].column("id") is None:
                raise SchemaError(f"{t.name}.{c.name}: {c.references} has no id column")
        for i in t.indexes:
            if i.member in members:
                raise SchemaError(f"index member {i.member} twice")
            members.add(i.member)
    return version, tables


# The code of the tables is compiled in a few groups: one translation unit
# per table would parse the shared headers 36 times.
GROUPS = 6


def table_groups(tables):
    size = -(-len(tables) // GROUPS)
    return [tables[i:i + size] for i in range(0, len(tables), size)]


def output_names(tables) -> list[str]:
    names = ["schema.h", "schema.cpp", "tables.h", "tables_fwd.h", "tables_json.cpp"]
    names += [f"tables/{t.file_stem}.h" for t in tables]
    names += [f"tables_code_{n + 1}.cpp" for n in range(len(table_groups(tables)))]
    return names


# ---------------------------------------------------------------------------
# Emitting

BANNER = "// Generated by tools/schema_gen from app/core/database/tables; do not edit.\n"


def emit_schema_h(version, tables) -> str:
    out = [BANNER, "#pragma once\n\n#include <span>\n#include <string_view>\n\n",
           '#include "core/database/schema_model.h"\n\n', "namespace cindral::db::schema {\n\n",
           f"inline constexpr int kVersion = {version};\n",
           f"inline constexpr int kTableCount = {len(tables)};\n",
           f"inline constexpr int kIndexCount = {sum(len(t.indexes) for t in tables)};\n\n",
           "// One definition per table, named as the database object's member.\n"]
    for t in tables:
        out.append(f"extern const TableDef {t.member};\n")
    out.append("\n// Creation order.\nstd::span<const TableDef* const> tables();\n")
    out.append("// Creation order: after all tables, table by table.\nstd::span<const IndexDef* const> indexes();\n")
    out.append("const TableDef* findTable(std::string_view sqlName);\n")
    out.append("const IndexDef* findIndex(std::string_view name);\n\n}  // namespace cindral::db::schema\n")
    return "".join(out)


def emit_schema_cpp(version, tables) -> str:
    out = [BANNER, '#include "core/database/schema.h"\n\n#include <cstdint>\n\nnamespace cindral::db::schema {\n\n',
           "namespace {\n\n"]
    for t in tables:
        p = "k" + pascal(t.name)
        out.append(f"// {t.name}\n")
        out.append(f"constexpr ColumnDef {p}Columns[] = {{\n")
        for c in t.columns:
            fields = [
                f".sqlName = {cpp_string(c.name)}",
                f".fieldName = {cpp_string(c.field)}",
                f".kind = ColumnKind::{KINDS[c.kind][0]}",
                f".nullable = {'true' if c.nullable else 'false'}",
                f".requiredOnInsert = {'true' if c.required else 'false'}",
                f".integerPrimaryKey = {'true' if c.integer_pk else 'false'}",
                f".defaultSql = {sv(c.default_literal())}",
                f".constraint = {sv(c.constraint())}",
                f".minLength = {c.min if c.min is not None else -1}",
                f".maxLength = {c.max if c.max is not None else -1}",
                f".since = {c.since}",
                f".definitionSql = {cpp_string(c.definition())}",
                f".references = {sv(c.references or '')}",
                f".onDelete = {sv(c.on_delete or '')}",
                f".onDeleteSince = {c.on_delete_since}",
                f".legacyDefinitionSql = {sv(c.definition(legacy=True) if c.on_delete_since else '')}",
                f".formerSqlName = {sv(c.renamed_from or '')}",
                f".renamedIn = {c.renamed_in}",
            ]
            out.append("    {" + ", ".join(fields) + "},\n")
        out.append("};\n")
        key = ", ".join(str(t.column(k).index) for k in t.primary_key)
        out.append(f"constexpr std::uint16_t {p}Key[] = {{{key}}};\n")
        for n, i in enumerate(t.indexes):
            cols = ", ".join(cpp_string(c) for c in i.columns)
            out.append(f"constexpr std::string_view {p}Index{n}Columns[] = {{{cols}}};\n")
        if t.indexes:
            out.append(f"constexpr IndexDef {p}Indexes[] = {{\n")
            for n, i in enumerate(t.indexes):
                out.append(
                    f"    {{.memberName = {cpp_string(i.member)}, .name = {cpp_string(i.name)}, "
                    f".table = {cpp_string(t.name)}, .columns = {p}Index{n}Columns, "
                    f".unique = {'true' if i.unique else 'false'}, .since = {i.since}, "
                    f".upgradeCreates = {'true' if i.upgrade_creates else 'false'}, "
                    f".createSql = {cpp_string(i.create_sql())}}},\n")
            out.append("};\n")
        out.append("\n")
    out.append("}  // namespace\n\n")
    for t in tables:
        p = "k" + pascal(t.name)
        idx = f"{p}Indexes" if t.indexes else "{}"
        out.append(
            f"constinit const TableDef {t.member}{{\n"
            f"    .sqlName = {cpp_string(t.name)},\n"
            f"    .definitionName = {cpp_string(t.definition)},\n"
            f"    .rowName = {cpp_string(t.row)},\n"
            f"    .companionName = {cpp_string(t.companion)},\n"
            f"    .memberName = {cpp_string(t.member)},\n"
            f"    .since = {t.since},\n"
            f"    .columns = {p}Columns,\n"
            f"    .primaryKey = {p}Key,\n"
            f"    .indexes = {idx},\n"
            f"    .companionHasRowid = {'true' if t.has_rowid_member else 'false'},\n"
            f"    .createSql = {cpp_string(t.create_sql())},\n"
            "};\n")
    out.append("\nnamespace {\n\nconst TableDef* const kTables[] = {\n")
    for t in tables:
        out.append(f"    &{t.member},\n")
    out.append("};\n\nconst IndexDef* const kIndexes[] = {\n")
    for t in tables:
        for n in range(len(t.indexes)):
            out.append(f"    &k{pascal(t.name)}Indexes[{n}],\n")
    out.append("};\n\n}  // namespace\n\n")
    out.append("std::span<const TableDef* const> tables() { return kTables; }\n")
    out.append("std::span<const IndexDef* const> indexes() { return kIndexes; }\n\n")
    out.append("const TableDef* findTable(std::string_view sqlName) {\n"
               "  for (const auto* t : kTables) {\n    if (t->sqlName == sqlName) return t;\n  }\n"
               "  return nullptr;\n}\n\n")
    out.append("const IndexDef* findIndex(std::string_view name) {\n"
               "  for (const auto* i : kIndexes) {\n    if (i->name == name) return i;\n  }\n"
               "  return nullptr;\n}\n\n")
    out.append("}  // namespace cindral::db::schema\n")
    return "".join(out)


def emit_table_h(t: Table) -> str:
    out = [BANNER, "#pragma once\n\n#include <cstddef>\n#include <cstdint>\n#include <functional>\n#include <optional>\n#include <string>\n#include <string_view>\n\n",
           '#include "core/database/table.h"\n\n', "namespace cindral::db {\n\n",
           f"struct {t.companion};\n\n"]
    # Row type
    # Column places
    out.append(f"// The place of each column of {t.name} in the table, as ColumnPlan and\n"
               "// RowReader take it: readers name the column instead of counting.\n")
    out.append(f"struct {t.columns_struct} {{\n")
    for c in t.columns:
        out.append(f"  static constexpr std::size_t {c.field} = {c.index};\n")
    out.append("};\n\n")
    out.append(f"// A row of {t.name}.\n")
    out.append(f"struct {t.row} {{\n")
    for c in t.columns:
        out.append(f"  {c.row_type} {c.field}{{}};\n")
    out.append("\n")
    out.append(f"  friend bool operator==(const {t.row}&, const {t.row}&) = default;\n")
    out.append("  std::size_t hash() const;\n")
    out.append("  std::string toString() const;\n")
    out.append("  // Null nullable fields are left out when nullToAbsent is on.\n")
    out.append("  ColumnMap toColumns(bool nullToAbsent = true) const;\n")
    out.append("  nlohmann::ordered_json toJson() const;\n")
    out.append("  // This row with the companion's present values applied.\n")
    out.append(f"  {t.row} copyWith(const {t.companion}& changes) const;\n")
    out.append("  // f(fieldName, value) for every column in column order: the one list of\n"
               "  // the columns that writers of other forms (exports, payloads) go by.\n")
    out.append("  template <class F>\n  void forEachField(F&& f) const {\n")
    for c in t.columns:
        out.append(f"    f(std::string_view({cpp_string(c.field)}), {c.field});\n")
    out.append("  }\n")
    if t.file_order:
        out.append("  // The fields an export file holds of this row, in the file's order (not\n"
                   "  // column order); the columns not named are left out of the file.\n")
        names = ", ".join(f"std::string_view({cpp_string(c.field)})" for c in t.file_order)
        out.append(f"  static constexpr std::string_view kFileOrder[] = {{{names}}};\n")
    out.append("};\n\n")
    # Companion
    out.append(f"// A partial write of {t.name}: each member absent or present.\n")
    out.append(f"struct {t.companion} {{\n")
    for c in t.columns:
        out.append(f"  ColumnValue<{c.cpp_type}> {c.field};\n")
    if t.has_rowid_member:
        out.append("  ColumnValue<std::int64_t> rowid;  // never written\n")
    out.append("\n")
    req = [c for c in t.columns if c.required]
    params = ", ".join(f"{c.cpp_type} {c.field}" for c in req)
    out.append("  // The required columns present, everything else absent.\n")
    out.append(f"  static {t.companion} insert({params});\n")
    out.append(f"  friend bool operator==(const {t.companion}&, const {t.companion}&) = default;\n")
    out.append("  std::string toString() const;\n")
    out.append("  ColumnMap toColumns() const;\n")
    out.append("  // f(fieldName, member) for every column in column order (readers of\n"
               "  // other forms fill the members through it).\n")
    out.append("  template <class F>\n  void forEachField(F&& f) {\n")
    for c in t.columns:
        out.append(f"    f(std::string_view({cpp_string(c.field)}), {c.field});\n")
    out.append("  }\n")
    out.append("};\n\n")
    # Table class
    out.append(f"class {t.definition} final : public Table<{t.row}, {t.companion}> {{\n public:\n")
    out.append(f"  static constexpr std::string_view kTableName = {cpp_string(t.name)};\n")
    out.append(f"  static constexpr std::size_t kColumnCount = {len(t.columns)};\n")
    out.append(f"  using Col = {t.columns_struct};\n\n")
    out.append(f"  {t.definition}();\n")
    out.append(f"  explicit {t.definition}(std::string alias);\n")
    out.append(f"  {t.definition} createAlias(std::string alias) const {{ return {t.definition}(std::move(alias)); }}\n\n")
    for c in t.columns:
        out.append(f"  ColumnRef {c.field}() const {{ return column(Col::{c.field}); }}\n")
    out.append("\n")
    out.append("  // Columns looked up under their SQL names, or \"<prefix>.<name>\".\n")
    out.append(f"  {t.row} map(const RowSource& row, std::string_view tablePrefix = {{}}) const;\n")
    out.append(f"  {t.row} map(const RowSource& row, const ColumnPlan& plan) const;\n")
    out.append("  ColumnPlan plan(const RowSource& row, std::string_view tablePrefix = {}) const {\n"
               "    return ColumnPlan(def(), row, tablePrefix);\n  }\n")
    out.append("};\n\n}  // namespace cindral::db\n\n")
    out.append(f"template <>\nstruct std::hash<cindral::db::{t.row}> {{\n"
               f"  std::size_t operator()(const cindral::db::{t.row}& r) const {{ return r.hash(); }}\n}};\n")
    return "".join(out)


def read_call(c: Column) -> str:
    base = KINDS[c.kind][2]
    if c.nullable:
        base = "opt" + base[:1].upper() + base[1:]
    return f"r.{base}(Col::{c.field})"


def emit_group_cpp(group) -> str:
    out = [BANNER]
    for t in group:
        out.append(f'#include "core/database/tables/{t.file_stem}.h"\n')
    out.append('\n#include "core/database/schema.h"\n\nnamespace cindral::db {\n\n')
    for t in group:
        out.append(f"// {t.name}\n\n")
        out.append(emit_table_code(t))
    out.append("}  // namespace cindral::db\n")
    return "".join(out)


def emit_table_code(t: Table) -> str:
    out = []
    # Row
    out.append(f"std::size_t {t.row}::hash() const {{\n  std::size_t h = 0;\n")
    for c in t.columns:
        out.append(f"  hashField(h, {c.field});\n")
    out.append("  return h;\n}\n\n")
    out.append(f"std::string {t.row}::toString() const {{\n  return TextForm({cpp_string(t.row)})\n")
    for c in t.columns:
        out.append(f"      .field({cpp_string(c.field)}, {c.field})\n")
    out.append("      .finish();\n}\n\n")
    out.append(f"ColumnMap {t.row}::toColumns(bool nullToAbsent) const {{\n")
    if not any(c.nullable for c in t.columns):
        out.append("  (void)nullToAbsent;\n")
    out.append(f"  ColumnMap m;\n  m.reserve({len(t.columns)});\n")
    for c in t.columns:
        if c.nullable:
            out.append(f"  bindColumn(m, {c.index}, {c.field}, nullToAbsent);\n")
        else:
            out.append(f"  bindColumn(m, {c.index}, {c.field});\n")
    out.append("  return m;\n}\n\n")
    out.append(f"{t.row} {t.row}::copyWith(const {t.companion}& changes) const {{\n  {t.row} r = *this;\n")
    for c in t.columns:
        out.append(f"  applyColumnValue(r.{c.field}, changes.{c.field}, {cpp_string(c.field)});\n")
    out.append("  return r;\n}\n\n")
    # Companion
    req = [c for c in t.columns if c.required]
    params = ", ".join(f"{c.cpp_type} {c.field}" for c in req)
    out.append(f"{t.companion} {t.companion}::insert({params}) {{\n  {t.companion} c;\n")
    for c in req:
        out.append(f"  c.{c.field} = std::move({c.field});\n")
    out.append("  return c;\n}\n\n")
    out.append(f"std::string {t.companion}::toString() const {{\n  return TextForm({cpp_string(t.companion)})\n")
    for c in t.columns:
        out.append(f"      .field({cpp_string(c.field)}, {c.field})\n")
    if t.has_rowid_member:
        out.append('      .field("rowid", rowid)\n')
    out.append("      .finish();\n}\n\n")
    out.append(f"ColumnMap {t.companion}::toColumns() const {{\n  ColumnMap m;\n")
    for c in t.columns:
        out.append(f"  bindColumn(m, {c.index}, {c.field});\n")
    out.append("  return m;\n}\n\n")
    # Table
    out.append(f"{t.definition}::{t.definition}() : Table(schema::{t.member}, {{}}) {{}}\n\n")
    out.append(f"{t.definition}::{t.definition}(std::string alias) : Table(schema::{t.member}, std::move(alias)) {{}}\n\n")
    out.append(f"{t.row} {t.definition}::map(const RowSource& row, std::string_view tablePrefix) const {{\n"
               f"  return map(row, ColumnPlan(def(), row, tablePrefix));\n}}\n\n")
    out.append(f"{t.row} {t.definition}::map(const RowSource& row, const ColumnPlan& plan) const {{\n"
               f"  const RowReader r(def(), row, plan);\n")
    out.append("  // Fields are read in column order, so the first bad column is the one reported.\n")
    out.append(f"  return {t.row}{{\n")
    for c in t.columns:
        out.append(f"      .{c.field} = {read_call(c)},\n")
    out.append("  };\n}\n\n")
    return "".join(out)


def emit_tables_h(tables) -> str:
    out = [BANNER, "#pragma once\n\n// Every row type, companion and table class. Include a single table's\n"
           "// header instead where one table is enough.\n\n"]
    for t in tables:
        out.append(f'#include "core/database/tables/{t.file_stem}.h"\n')
    return "".join(out)


def emit_tables_fwd(tables) -> str:
    out = [BANNER, "#pragma once\n\n// Names of the table classes without their definitions, and the lists the\n"
           "// database object declares its members from: X(TableClass, member) in\n"
           "// creation order, X(member, \"index_name\") likewise.\n\nnamespace cindral::db {\n\n"]
    for t in tables:
        out.append(f"struct {t.row};\nstruct {t.companion};\nclass {t.definition};\n")
    out.append("\n}  // namespace cindral::db\n\n#define CINDRAL_DB_TABLES(X) \\\n")
    out.append(" \\\n".join(f"  X({t.definition}, {t.member})" for t in tables))
    out.append("\n\n#define CINDRAL_DB_INDEXES(X) \\\n")
    out.append(" \\\n".join(f"  X({i.member}, {cpp_string(i.name)})" for t in tables for i in t.indexes))
    out.append("\n")
    return "".join(out)


def emit_tables_json(tables) -> str:
    out = [BANNER, "#include <nlohmann/json.hpp>\n\n", '#include "core/database/tables.h"\n\n',
           "namespace cindral::db {\n\n"]
    for t in tables:
        out.append(f"nlohmann::ordered_json {t.row}::toJson() const {{\n"
                   "  nlohmann::ordered_json j = nlohmann::ordered_json::object();\n")
        for c in t.columns:
            out.append(f"  setJson(j, {cpp_string(c.field)}, {c.field});\n")
        out.append("  return j;\n}\n\n")
    out.append("}  // namespace cindral::db\n")
    return "".join(out)


def write_if_changed(path: str, text: str):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    try:
        with open(path, encoding="utf-8") as f:
            if f.read() == text:
                return
    except FileNotFoundError:
        pass
    tmp = path + ".tmp"
    with open(tmp, "w", encoding="utf-8", newline="\n") as f:
        f.write(text)
    os.replace(tmp, path)


def main(argv=None) -> int:
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--tables", required=True, help="folder of the table descriptions")
    ap.add_argument("--out", help="output folder (core/database under the generated folder)")
    ap.add_argument("--list-outputs", action="store_true", help="print the output file names and stop")
    args = ap.parse_args(argv)
    try:
        version, tables = load(args.tables)
    except (SchemaError, KeyError, tomllib.TOMLDecodeError) as e:
        print(f"schema_gen: {e}", file=sys.stderr)
        return 1
    if args.list_outputs:
        print(";".join(output_names(tables)))
        return 0
    if not args.out:
        print("schema_gen: --out is required", file=sys.stderr)
        return 2
    files = {
        "schema.h": emit_schema_h(version, tables),
        "schema.cpp": emit_schema_cpp(version, tables),
        "tables.h": emit_tables_h(tables),
        "tables_fwd.h": emit_tables_fwd(tables),
        "tables_json.cpp": emit_tables_json(tables),
    }
    for t in tables:
        files[f"tables/{t.file_stem}.h"] = emit_table_h(t)
    for n, group in enumerate(table_groups(tables)):
        files[f"tables_code_{n + 1}.cpp"] = emit_group_cpp(group)
    for name, text in files.items():
        write_if_changed(os.path.join(args.out, name), text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
