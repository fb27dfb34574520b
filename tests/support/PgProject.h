// Small project databases on the test cluster, built and read back with psql
// (not through the layer), standing for projects that other programs wrote.
#pragma once

#include <string>
#include <vector>

#include "support/PgCluster.h"
#include "support/ProjectFile.h"

namespace tavrolin::test {

class PgProject {
public:
    // A new database holding the project tables (schema/project.postgres.sql,
    // or without its indexes) and `tables`.
    explicit PgProject(const ProjectTables& tables = {}, bool indexes = true,
                       PgCluster& cluster = PgCluster::shared());

    // The connection URI of the database, as a user passes it.
    const std::string& uri() const { return m_uri; }
    const std::string& database() const { return m_database; }
    PgCluster& cluster() const { return m_cluster; }

    // Runs `sql` in the database through psql; rows as tab-separated lines,
    // NULL as <NULL>.
    std::string psql(const std::string& sql) const;
    void insert(const FieldDataRow& row) const;
    // TblFieldData in stored (physical) order.
    std::vector<FieldDataRow> fieldData() const;

private:
    PgCluster& m_cluster;
    std::string m_database;
    std::string m_uri;
};

// `value` as an SQL literal for psql: NULL, a number, or a quoted string.
std::string sqlLiteral(const SqlValue& value);

// Rows in a canonical order (by every column), for comparing the rows of two
// engines whose stored orders differ after rewrites.
std::vector<FieldDataRow> sortedRows(std::vector<FieldDataRow> rows);

}  // namespace tavrolin::test
