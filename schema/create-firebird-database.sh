#!/usr/bin/env bash
# Creates a back-office test database (SQL dialect 1, UTF8) and its tables from
# schema/firebird-backoffice.sql.
#   schema/create-firebird-database.sh DATABASE
# DATABASE is "host:/path/file.gdb" or "host/port:/path/file.gdb" for a Firebird server (the
# folder must be writable by the server's user), or a plain path for the embedded engine (no
# server; the file belongs to the user running this script). The login comes from Firebird's own
# variables ISC_USER (default SYSDBA) and ISC_PASSWORD (needed for a server; never put on a
# command line). Fails, creating nothing, when the file already exists.
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: $0 DATABASE" >&2; exit 2; }
DB=$1
case "$DB" in *"'"*) echo "$0: a quote in the database name is not allowed" >&2; exit 2 ;; esac
HERE=$(cd "$(dirname "$0")" && pwd)
export ISC_USER=${ISC_USER:-SYSDBA}
{
  echo "SET SQL DIALECT 1;"
  echo "CREATE DATABASE '$DB' PAGE_SIZE 8192 DEFAULT CHARACTER SET UTF8;"
  cat "$HERE/firebird-backoffice.sql"
} | isql-fb -q -b 2> >(grep -v -e 'SQL warning code = 301' -e 'DATE data type is now called TIMESTAMP' >&2)
