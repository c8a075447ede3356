// The sums of CSV fields by DuckDB's engine, from npm's @duckdb/node-api,
// as the field-mode benchmark runs it:
//   node duckdb_sum.mjs FILE THREADS COLUMNS SUMMED [TYPES]
// COLUMNS names every column of the file, in order ("id,name,price,..."),
// SUMMED the ones summed; TYPES, when given, the declared type of each summed
// one, separated by semicolons ("DECIMAL(18,2);BIGINT"), so that the sums are exact; without it DuckDB
// guesses the types. Prints the sums, separated by commas.
import { DuckDBInstance } from '@duckdb/node-api';

const [file, threads, columns, summed, types] = process.argv.slice(2);
const instance = await DuckDBInstance.create(':memory:', { threads });
const connection = await instance.connect();
const names = summed.split(',');
let source = `read_csv('${file.replaceAll("'", "''")}', header = true`;
if (types) {
  const declared = types.split(";");
  const all = columns.split(',').map((name) => {
    const at = names.indexOf(name);
    return `'${name}': '${at >= 0 ? declared[at] : 'VARCHAR'}'`;
  });
  source += `, columns = {${all.join(', ')}}`;
}
source += ')';
const query = `SELECT ${names.map((n) => `sum("${n}")::VARCHAR`).join(', ')} FROM ${source}`;
const reader = await connection.runAndReadAll(query);
console.log(reader.getRows()[0].join(','));
