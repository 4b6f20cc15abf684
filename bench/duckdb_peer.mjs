// duckdb_peer.mjs - DuckDB as a peer of bench/peers (run by it from its own
// folder of npm packages, where @duckdb/node-api is installed).
//
//   node duckdb_peer.mjs import CSV THREADS          read_csv into a table in memory
//   node duckdb_peer.mjs csv-table CSV THREADS       read_csv, then the table of A by B
//   node duckdb_peer.mjs store CSV DB                the CSV kept as a table in a database file
//   node duckdb_peer.mjs query DB THREADS            the table of A by B from the stored table
//
// Prints "seconds S" (the time of the work alone, without the start-up) and
// "A1B1 N" (the count of A in 10-20 and B in 10-20, for the check).
import { DuckDBInstance } from '@duckdb/node-api';

const [what, source, third] = process.argv.slice(2);
const quoted = (path) => "'" + path.replaceAll("'", "''") + "'";
const table_query =
  'SELECT a, b, count(*) AS n FROM (SELECT CASE WHEN A <= 10 THEN 0 ELSE ceil(A / 10) - 1 END AS a, ' +
  'CASE WHEN B <= 10 THEN 0 ELSE ceil(B / 10) - 1 END AS b FROM t) GROUP BY a, b ORDER BY a, b';

async function open(path, threads) {
  const options = threads ? { threads: String(threads) } : {};
  const instance = await DuckDBInstance.create(path, options);
  return instance.connect();
}

function a1b1(rows) {
  for (const [a, b, n] of rows) if (Number(a) === 1 && Number(b) === 1) return Number(n);
  return 0;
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
  const connection = await open(source, third);
  const t0 = process.hrtime.bigint();
  const count = a1b1((await connection.runAndReadAll(table_query)).getRows());
  console.log(`seconds ${Number(process.hrtime.bigint() - t0) / 1e9}`);
  console.log(`A1B1 ${count}`);
} else {
  console.error('usage: node duckdb_peer.mjs import|csv-table|store|query ...');
  process.exit(2);
}
