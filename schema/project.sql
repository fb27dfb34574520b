-- An empty project database: the stored field values, the field library and
-- the UOM sets. Values are stored in the unit named by [UOM].
CREATE TABLE IF NOT EXISTS "TblFieldData" (
    "FieldID"       INTEGER,
    "GroupID"       INTEGER,
    "SubGroupIndex" INTEGER,
    "FieldTypeID"   INTEGER,
    "DoubleValue"   REAL,
    "LongValue"     INTEGER,
    "UOM"           TEXT,
    "StringValue"   TEXT,
    "OpFieldID"     INTEGER
);

CREATE TABLE IF NOT EXISTS "TblFieldLibrary" (
    "FieldTypeID" INTEGER,
    "FieldName"   TEXT,
    "UOMBasis"    TEXT,
    "FieldType"   TEXT
);
CREATE INDEX IF NOT EXISTS "IdxFieldLibraryType" ON "TblFieldLibrary" ("FieldTypeID");

CREATE TABLE IF NOT EXISTS "TblUOMSetDetail" (
    "UOMSetID" INTEGER,
    "UOMType"  TEXT,
    "Unit"     TEXT
);
CREATE INDEX IF NOT EXISTS "IdxUOMSetDetailSet" ON "TblUOMSetDetail" ("UOMSetID");
