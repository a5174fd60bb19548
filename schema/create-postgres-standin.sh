#!/usr/bin/env bash
# Creates a PostgreSQL database that stands in for the Oracle back office (tests, trials of the
# ODBC path) from schema/postgres-oracle-standin.sql.
#   schema/create-postgres-standin.sh DBNAME
# The server and login come from libpq's own variables: PGHOST, PGPORT, PGUSER, PGPASSWORD (the
# test cluster of scripts/test-servers.sh: 127.0.0.1, 5433, postgres). Fails when DBNAME exists.
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: $0 DBNAME" >&2; exit 2; }
DB=$1
[[ "$DB" =~ ^[a-z_][a-z0-9_]*$ ]] || { echo "$0: DBNAME must be a plain lower-case name" >&2; exit 2; }
HERE=$(cd "$(dirname "$0")" && pwd)
psql -X -q -v ON_ERROR_STOP=1 -d postgres -c "CREATE DATABASE $DB" \
  -c "ALTER DATABASE $DB SET search_path = oracompat, pg_catalog, public"
psql -X -q -v ON_ERROR_STOP=1 -d "$DB" -f "$HERE/postgres-oracle-standin.sql"
