// duckdb_peer.mjs - DuckDB as a peer of bench/peers (run by it from its own
// folder of npm packages, where @duckdb/node-api is installed).
//
//   node duckdb_peer.mjs import CSV THREADS          read_csv into a table in memory
//   node duckdb_peer.mjs csv-table CSV THREADS       read_csv, then the table of A by B
//   node duckdb_peer.mjs store CSV DB                the CSV kept as a table in a database file
//   node duckdb_peer.mjs query DB THREADS [PATH]     the table of A by B from the stored table,
//                                                    or the query of one of TAB's paths:
//     string-selection   A by B of the rows whose S is one of five texts
//     string-classifier  A by B by S, S in four texts and the rest
//     select-mixed       A by B of the rows whose S is one of four texts or B in 10-20
//     cell               the count, sum and sum of squares of B by A
//     weight             A by B, each row weighted by B
//
// Prints "seconds S" (the time of the work alone, without the start-up) and
// "A1B1 N" (the count of A in 10-20 and B in 10-20, for the check; for cell
// the count of A in 10-20).
import { DuckDBInstance } from '@duckdb/node-api';

const [what, source, third] = process.argv.slice(2);
const quoted = (path) => "'" + path.replaceAll("'", "''") + "'";
const a_class = 'CASE WHEN A <= 10 THEN 0 ELSE ceil(A / 10) - 1 END';
const b_class = 'CASE WHEN B <= 10 THEN 0 ELSE ceil(B / 10) - 1 END';
const table_query =
  `SELECT a, b, count(*) AS n FROM (SELECT ${a_class} AS a, ${b_class} AS b FROM t) ` +
  'GROUP BY a, b ORDER BY a, b';
const by_a_b = (where) =>
  `SELECT a, b, count(*) AS n FROM (SELECT ${a_class} AS a, ${b_class} AS b FROM t WHERE ${where}) ` +
  'GROUP BY a, b ORDER BY a, b';
const path_queries = {
  ab: table_query,
  'string-selection': by_a_b("S IN ('AA', 'BB', 'CC', 'DD', 'EE')"),
  'string-classifier':
    `SELECT a, b, count(*) AS n, s FROM (SELECT ${a_class} AS a, ${b_class} AS b, ` +
    "CASE S WHEN 'AA' THEN 0 WHEN 'AB' THEN 1 WHEN 'BA' THEN 2 WHEN 'BB' THEN 3 ELSE 4 END AS s " +
    'FROM t) GROUP BY a, b, s ORDER BY a, b, s',
  'select-mixed': by_a_b("S IN ('AA', 'AB', 'BA', 'BB') OR (B >= 10 AND B <= 20)"),
  cell:
    `SELECT a, 1 AS b, count(*) AS n, sum(B), sum(B * B) FROM (SELECT ${a_class} AS a, B FROM t) ` +
    'GROUP BY a ORDER BY a',
  weight:
    `SELECT a, b, sum(w) AS n FROM (SELECT ${a_class} AS a, ${b_class} AS b, B AS w FROM t) ` +
    'GROUP BY a, b ORDER BY a, b',
};

async function open(path, threads) {
  const options = threads ? { threads: String(threads) } : {};
  const instance = await DuckDBInstance.create(path, options);
  return instance.connect();
}

function a1b1(rows) {
  let count = 0;
  for (const [a, b, n] of rows) if (Number(a) === 1 && Number(b) === 1) count += Number(n);
  return count;
}

const start = process.hrtime.bigint();
const seconds = () => Number(process.hrtime.bigint() - start) / 1e9;
if (what === 'import' || what === 'csv-table') {
  const connection = await open(':memory:', third);
  const t0 = process.hrtime.bigint();
  await connection.run(`CREATE TABLE t AS SELECT * FROM read_csv(${quoted(source)})`);
  let count = 0;
  if (what === 'csv-table') count = a1b1((await connection.runAndReadAll(table_query)).getRows());
  console.log(`seconds ${Number(process.hrtime.bigint() - t0) / 1e9}`);
  console.log(`A1B1 ${count}`);
} else if (what === 'store') {
  const connection = await open(third);
  await connection.run('DROP TABLE IF EXISTS t');
  await connection.run(`CREATE TABLE t AS SELECT * FROM read_csv(${quoted(source)})`);
  await connection.run('CHECKPOINT');
  console.log(`seconds ${seconds()}`);
} else if (what === 'query') {
  const query = path_queries[process.argv[5] ?? 'ab'];
  if (query === undefined) {
    console.error(`no such path: ${process.argv[5]}`);
    process.exit(2);
  }
  const connection = await open(source, third);
  const t0 = process.hrtime.bigint();
  const count = a1b1((await connection.runAndReadAll(query)).getRows());
  console.log(`seconds ${Number(process.hrtime.bigint() - t0) / 1e9}`);
  console.log(`A1B1 ${count}`);
} else {
  console.error('usage: node duckdb_peer.mjs import|csv-table|store|query ...');
  process.exit(2);
}
