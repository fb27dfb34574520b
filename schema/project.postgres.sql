-- An empty project database on PostgreSQL: the stored field values, the
-- field library and the UOM sets. Values are stored in the unit named by
-- "UOM". The names keep their letter case, so they are always quoted.
CREATE TABLE IF NOT EXISTS "TblFieldData" (
    "FieldID"       integer,
    "GroupID"       integer,
    "SubGroupIndex" integer,
    "FieldTypeID"   integer,
    "DoubleValue"   double precision,
    "LongValue"     integer,
    "UOM"           text,
    "StringValue"   text,
    "OpFieldID"     integer
);

CREATE TABLE IF NOT EXISTS "TblFieldLibrary" (
    "FieldTypeID" integer,
    "FieldName"   text,
    "UOMBasis"    text,
    "FieldType"   text
);
CREATE INDEX IF NOT EXISTS "IdxFieldLibraryType" ON "TblFieldLibrary" ("FieldTypeID");

CREATE TABLE IF NOT EXISTS "TblUOMSetDetail" (
    "UOMSetID" integer,
    "UOMType"  text,
    "Unit"     text
);
CREATE INDEX IF NOT EXISTS "IdxUOMSetDetailSet" ON "TblUOMSetDetail" ("UOMSetID");
