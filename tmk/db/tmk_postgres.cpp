// tmk_postgres.cpp - PostgreSQL as import source and export target (see
// tmk_postgres.h).
#include "tmk/db/tmk_postgres.h"

#include <libpq-fe.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "tmk/csv/csv.h"
#include "tmk/import/tmk_scratch.h"

namespace {

// The type OIDs that PostgreSQL gives its built-in types (stable across
// versions, as its catalog fixes them).
enum : Oid {
  OID_BOOL = 16,
  OID_CHAR = 18,
  OID_NAME = 19,
  OID_INT8 = 20,
  OID_INT2 = 21,
  OID_INT4 = 23,
  OID_TEXT = 25,
  OID_OID = 26,
  OID_JSON = 114,
  OID_XML = 142,
  OID_FLOAT4 = 700,
  OID_FLOAT8 = 701,
  OID_UNKNOWN = 705,
  OID_BPCHAR = 1042,
  OID_VARCHAR = 1043,
  OID_DATE = 1082,
  OID_TIME = 1083,
  OID_TIMESTAMP = 1114,
  OID_TIMESTAMPTZ = 1184,
  OID_NUMERIC = 1700,
  OID_UUID = 2950,
  OID_JSONB = 3802,
};

constexpr size_t COPY_CHUNK = 1u << 18;  // bytes of COPY data sent at once
constexpr size_t SPOOL_BLOCK = 1u << 20;  // bytes of the scratch copy read or written at once
constexpr size_t NAME_BYTES = 63;      // what PostgreSQL keeps of a name (NAMEDATALEN - 1)
constexpr size_t NAME_MARK_BYTES = 8;  // the hex digits that tell long names apart

struct ConnEnd {
  void operator()(PGconn* c) const { PQfinish(c); }
};
struct ResultEnd {
  void operator()(PGresult* r) const { PQclear(r); }
};
using Conn = std::unique_ptr<PGconn, ConnEnd>;
using Result = std::unique_ptr<PGresult, ResultEnd>;

void no_notices(void*, const char*) {}

// Whether a connection parameter is a secret: libpq marks its own (the
// password, the SSL key's password, ...) as fields to hide.
bool secret_key(const std::string& key) {
  static const std::vector<std::string> keys = [] {
    std::vector<std::string> out = {"password", "sslpassword"};
    if (PQconninfoOption* all = PQconndefaults()) {
      for (PQconninfoOption* o = all; o->keyword; ++o)
        if (o->dispchar && std::strchr(o->dispchar, '*')) out.push_back(o->keyword);
      PQconninfoFree(all);
    }
    return out;
  }();
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}

// The parameters after "?": each "key=value" as written, and whether its
// key (decoded, as libpq decodes it) is a secret.
struct Param {
  std::string text, value;
  bool secret = false;
};
std::vector<Param> params_of(const std::string& uri) {
  std::vector<Param> out;
  const size_t start = uri.find("://");
  const size_t question = uri.find('?', start == std::string::npos ? 0 : start);
  if (question == std::string::npos) return out;
  for (size_t from = question + 1; from <= uri.size();) {
    const size_t amp = std::min(uri.find('&', from), uri.size());
    Param p{uri.substr(from, amp - from), "", false};
    const size_t equals = p.text.find('=');
    p.value = equals == std::string::npos ? "" : p.text.substr(equals + 1);
    p.secret = secret_key(tmk_url_decoded(p.text.substr(0, equals)));
    if (!p.text.empty()) out.push_back(p);
    from = amp + 1;
  }
  return out;
}

// The texts a connection URI may hold as a secret: the user information's
// password, and the value of every secret parameter, as written and decoded.
std::vector<std::string> secrets(const std::string& uri) {
  std::vector<std::string> out;
  if (PQconninfoOption* options = PQconninfoParse(uri.c_str(), nullptr)) {
    for (PQconninfoOption* o = options; o->keyword; ++o)
      if (secret_key(o->keyword) && o->val && *o->val) out.push_back(o->val);
    PQconninfoFree(options);
  }
  const TmkUrlPassword p = tmk_url_password(uri);
  if (p.begin != std::string::npos) {
    out.push_back(uri.substr(p.begin, p.end - p.begin));
    out.push_back(tmk_url_decoded(out.back()));
  }
  for (const Param& param : params_of(uri))
    if (param.secret) out.push_back(param.value), out.push_back(tmk_url_decoded(param.value));
  out.erase(std::remove(out.begin(), out.end(), std::string()), out.end());
  // the longest first, so that a secret holding another goes whole
  std::sort(out.begin(), out.end(),
            [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  return out;
}

// A message with every password of the URI taken out.
std::string scrubbed(std::string message, const std::string& uri) {
  for (const std::string& secret : secrets(uri))
    for (size_t p = message.find(secret); p != std::string::npos; p = message.find(secret, p))
      message.replace(p, secret.size(), "***");
  return message;
}

// The message of the last statement that failed (exec keeps it).
thread_local std::string failed_message;

// The message of a failure: the server's own words when it sent them,
// else libpq's (a connection that broke, one refused).
std::string error_of(PGconn* conn, const PGresult* r, const std::string& uri) {
  std::string text;
  if (r) {
    const char* primary = PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY);
    text = primary ? primary : PQresultErrorMessage(r);
  } else if (!failed_message.empty()) {
    text = failed_message;
  }
  if (text.empty()) text = PQerrorMessage(conn);
  return scrubbed(tmk_db_message(text), uri);
}

// A statement with no parameters, sent alone (so that a text holding ";"
// stays one statement); null when its result is not the status wanted.
Result exec(PGconn* conn, const std::string& sql, ExecStatusType wanted,
            const std::vector<std::string>& params = {}) {
  std::vector<const char*> values;
  for (const std::string& p : params) values.push_back(p.c_str());
  Result r(PQexecParams(conn, sql.c_str(), int(values.size()), nullptr, values.data(), nullptr,
                        nullptr, 0));
  failed_message.clear();
  if (r && PQresultStatus(r.get()) == wanted) return r;
  const char* primary = r ? PQresultErrorField(r.get(), PG_DIAG_MESSAGE_PRIMARY) : nullptr;
  failed_message = primary ? primary : r ? PQresultErrorMessage(r.get()) : "";
  return Result(nullptr);
}

// The name quoted as an identifier by libpq; "" when it cannot be (a text
// that is not in the connection's encoding).
std::string identifier(PGconn* conn, const std::string& name) {
  char* quoted = PQescapeIdentifier(conn, name.data(), name.size());
  if (!quoted) return "";
  std::string out = quoted;
  PQfreemem(quoted);
  return out;
}

// The connect timeout in force, in seconds as libpq takes them: the URI's
// connect_timeout, else PGCONNECT_TIMEOUT, else tmk's own.
std::string connect_timeout(const std::string& uri) {
  std::string given;
  if (PQconninfoOption* options = PQconninfoParse(uri.c_str(), nullptr)) {
    for (PQconninfoOption* o = options; o->keyword; ++o)
      if (std::string(o->keyword) == "connect_timeout" && o->val) given = o->val;
    PQconninfoFree(options);
  }
  const char* env = std::getenv("PGCONNECT_TIMEOUT");
  if (given.empty() && env && *env) given = env;
  return given.empty() ? std::to_string(TMK_CONNECT_TIMEOUT) : given;
}

// Why a connection was not made: libpq's message, and the bound when the
// server did not answer in time.
std::string not_connected(PGconn* conn, const std::string& uri, const std::string& timeout) {
  std::string why = tmk_db_message(conn ? PQerrorMessage(conn) : "out of memory");
  if (why.find("timeout expired") != std::string::npos)
    why += " (no answer within " + timeout +
           " seconds, the connect_timeout; the URI's connect_timeout=N or PGCONNECT_TIMEOUT "
           "sets another)";
  return scrubbed(why, uri);
}

// A statement sent and its results waited for at most seconds (a server
// that stops answering is given up); false with *why.
bool exec_bounded(PGconn* conn, const char* sql, int seconds, std::string* why) {
  if (!PQsendQuery(conn, sql)) return *why = PQerrorMessage(conn), false;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (PQisBusy(conn)) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        give_up - std::chrono::steady_clock::now());
    pollfd fd{PQsocket(conn), POLLIN, 0};
    if (left.count() <= 0 || ::poll(&fd, 1, int(left.count())) == 0)
      return *why = "the server did not answer within " + std::to_string(seconds) + " seconds",
             false;
    if (!PQconsumeInput(conn)) return *why = PQerrorMessage(conn), false;
  }
  bool ok = true;
  while (Result r{PQgetResult(conn)}) {
    if (PQresultStatus(r.get()) == PGRES_COMMAND_OK) continue;
    ok = false;
    const char* primary = PQresultErrorField(r.get(), PG_DIAG_MESSAGE_PRIMARY);
    *why = primary ? primary : PQresultErrorMessage(r.get());
  }
  return ok;
}

// A connection set up for tmk's texts: UTF-8, ISO dates, times in UTC,
// floating-point numbers that read back exactly.  Making it, and setting it
// up, wait at most the connect timeout.  Null with *why.
Conn connect(const std::string& uri, std::string* why) {
  const std::string timeout = connect_timeout(uri);
  // the URI comes last: what it says overrides the timeout given ahead of it
  const char* keywords[] = {"connect_timeout", "dbname", nullptr};
  const char* values[] = {timeout.c_str(), uri.c_str(), nullptr};
  Conn conn(PQconnectdbParams(keywords, values, 1));
  if (!conn || PQstatus(conn.get()) != CONNECTION_OK) {
    *why = not_connected(conn.get(), uri, timeout);
    return Conn(nullptr);
  }
  PQsetNoticeProcessor(conn.get(), no_notices, nullptr);
  const int seconds = std::atoi(timeout.c_str());
  std::string failed;
  if (!exec_bounded(conn.get(),
                    "SET client_encoding TO 'UTF8'; SET datestyle TO 'ISO, YMD'; "
                    "SET timezone TO 'UTC'; SET extra_float_digits TO 3",
                    seconds > 0 ? seconds : TMK_CONNECT_TIMEOUT, &failed)) {
    *why = scrubbed(tmk_db_message(failed), uri);
    return Conn(nullptr);
  }
  return conn;
}

bool kind_of_oid(Oid type, TmkDbKind* kind) {
  switch (type) {
    case OID_BOOL: *kind = TmkDbKind::boolean; return true;
    case OID_INT2:
    case OID_INT4:
    case OID_INT8:
    case OID_OID:
    case OID_FLOAT4:
    case OID_FLOAT8:
    case OID_NUMERIC: *kind = TmkDbKind::number; return true;
    case OID_TEXT:
    case OID_VARCHAR:
    case OID_BPCHAR:
    case OID_NAME:
    case OID_CHAR:
    case OID_UNKNOWN:
    case OID_UUID:
    case OID_JSON:
    case OID_JSONB:
    case OID_XML: *kind = TmkDbKind::text; return true;
    case OID_DATE: *kind = TmkDbKind::date; return true;
    case OID_TIME: *kind = TmkDbKind::time; return true;
    case OID_TIMESTAMP: *kind = TmkDbKind::timestamp; return true;
    case OID_TIMESTAMPTZ: *kind = TmkDbKind::timestamptz; return true;
    default: return false;
  }
}

// The kind of a column of a type not built in: an enumeration or another
// string type is a text, a domain takes its base type's kind; "" or why the
// type cannot be imported.
std::string kind_of_type(PGconn* conn, Oid type, const std::string& column, TmkDbKind* kind,
                         const std::string& uri) {
  if (kind_of_oid(type, kind)) return "";
  Result r = exec(conn,
                  "SELECT typcategory::text, format_type(oid, NULL), "
                  "CASE WHEN typbasetype = 0 THEN oid ELSE typbasetype END::text "
                  "FROM pg_type WHERE oid = $1::oid",
                  PGRES_TUPLES_OK, {std::to_string(type)});
  if (!r) return error_of(conn, nullptr, uri);
  if (PQntuples(r.get()) == 1) {
    const std::string category = PQgetvalue(r.get(), 0, 0);
    if (category == "S" || category == "E") {
      *kind = TmkDbKind::text;
      return "";
    }
    if (kind_of_oid(Oid(std::stoul(PQgetvalue(r.get(), 0, 2))), kind)) return "";
    return "column " + column + " has the type " + PQgetvalue(r.get(), 0, 1) +
           ", which tmk cannot import (cast it in --query, as " + column + "::text)";
  }
  return "column " + column + " has a type tmk does not know";
}

struct Label {
  std::string variable, value, label;
};

// name cut to at most bytes, where a UTF-8 character begins.
std::string cut_name(const std::string& name, size_t bytes) {
  if (name.size() <= bytes) return name;
  size_t end = bytes;
  while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) --end;
  return name.substr(0, end);
}

// The labels table of a table: NAME_labels, or, when that would be longer
// than PostgreSQL keeps, the name cut and 8 hex digits of a hash of the
// whole name (FNV-1a), so that two long names alike in their first bytes
// get tables of their own and an import finds the table an export made.
std::string labels_table_of(const std::string& table) {
  const std::string plain = table + std::string(TMK_LABELS_SUFFIX);
  if (plain.size() <= NAME_BYTES) return plain;
  uint32_t hash = 2166136261u;
  for (char ch : table) hash = (hash ^ static_cast<unsigned char>(ch)) * 16777619u;
  char mark[NAME_MARK_BYTES + 2];
  std::snprintf(mark, sizeof mark, "_%08x", unsigned(hash));
  return cut_name(table, NAME_BYTES - TMK_LABELS_SUFFIX.size() - NAME_MARK_BYTES - 1) + mark +
         std::string(TMK_LABELS_SUFFIX);
}

// How a column travels in binary COPY: the built-in types decoded here, and
// the others (enumerations, domains, uuid, json, ...) cast to text in the
// query, their texts read as the server writes them.
enum class Wire { boolean, int2, int4, int8, oid, float4, float8, numeric, text, date, time,
                  timestamp, as_text };

Wire wire_of(Oid type) {
  switch (type) {
    case OID_BOOL: return Wire::boolean;
    case OID_INT2: return Wire::int2;
    case OID_INT4: return Wire::int4;
    case OID_INT8: return Wire::int8;
    case OID_OID: return Wire::oid;
    case OID_FLOAT4: return Wire::float4;
    case OID_FLOAT8: return Wire::float8;
    case OID_NUMERIC: return Wire::numeric;
    case OID_TEXT:
    case OID_VARCHAR:
    case OID_BPCHAR:
    case OID_NAME: return Wire::text;
    case OID_DATE: return Wire::date;
    case OID_TIME: return Wire::time;
    case OID_TIMESTAMP:
    case OID_TIMESTAMPTZ: return Wire::timestamp;
    default: return Wire::as_text;
  }
}

struct PgSource {
  Conn conn;
  std::string uri;
  std::string sql;
  std::vector<std::string> names;
  std::vector<TmkDbKind> kinds;
  std::vector<Wire> wires;
  std::vector<bool> plain_text;  // text or varchar: its texts may be numbers stored as text
  std::vector<Label> labels;
  // The rows as the server sent them (binary COPY data), read once from
  // the server and then from here; the first reading's count of rows.
  TmkScratchFile spool;
  bool spooled = false;
  int64_t rows = 0;
};

// The COPY of the rows in binary: the query as it is, or with the columns
// that travel as text cast to it (named c1, c2, ... so that a query's
// columns of one name stay apart).  The query stands on lines of its own
// (a comment at its end ends there).
std::string copy_sql(const PgSource& src) {
  std::string query = src.sql;
  if (std::find(src.wires.begin(), src.wires.end(), Wire::as_text) != src.wires.end()) {
    std::string columns, list;
    for (size_t k = 0; k < src.wires.size(); ++k) {
      const std::string c = "c" + std::to_string(k + 1);
      columns += (k ? ", " : "") + c + (src.wires[k] == Wire::as_text ? "::text" : "");
      list += (k ? ", " : "") + c;
    }
    query = "SELECT " + columns + " FROM (\n" + query + "\n) AS tmk_rows (" + list + ")";
  }
  return "COPY (\n" + query + "\n) TO STDOUT (FORMAT binary)";
}

// The labels table beside the table, when it has the columns variable, value
// and label (read inside a savepoint: a failure leaves the transaction sound).
void read_labels(PgSource* src, const std::string& table) {
  PGconn* c = src->conn.get();
  const std::string quoted = identifier(c, labels_table_of(table));
  if (quoted.empty() || !exec(c, "SAVEPOINT tmk_labels", PGRES_COMMAND_OK)) return;
  Result r =
      exec(c, "SELECT variable::text, value::text, label::text FROM " + quoted, PGRES_TUPLES_OK);
  if (r) {
    for (int row = 0; row < PQntuples(r.get()); ++row)
      src->labels.push_back(
          {PQgetvalue(r.get(), row, 0), PQgetvalue(r.get(), row, 1), PQgetvalue(r.get(), row, 2)});
    exec(c, "RELEASE SAVEPOINT tmk_labels", PGRES_COMMAND_OK);
  } else {
    exec(c, "ROLLBACK TO SAVEPOINT tmk_labels", PGRES_COMMAND_OK);
  }
}

// The variables and value labels, to the sink; false when it asks to stop.
bool hand_variables(const PgSource& src, const TmkForeignSink& sink) {
  for (size_t k = 0; k < src.kinds.size(); ++k) {
    TmkForeignVariable v = tmk_db_variable(src.names[k], src.kinds[k]);
    v.numbers_in_text = src.plain_text[k];
    for (const Label& l : src.labels)
      if (l.variable == v.name) v.label_set = v.name;
    if (sink.variable && !sink.variable(v)) return false;
  }
  if (sink.value_label)
    for (const Label& l : src.labels)
      for (size_t k = 0; k < src.kinds.size(); ++k)
        if (l.variable == src.names[k])
          sink.value_label(l.variable,
                           tmk_db_label(src.kinds[k] == TmkDbKind::text, l.value, l.label));
  return true;
}

uint16_t be16(const char* at) {
  const auto* b = reinterpret_cast<const unsigned char*>(at);
  return uint16_t(b[0] << 8 | b[1]);
}
uint32_t be32(const char* at) { return uint32_t(be16(at)) << 16 | be16(at + 2); }
uint64_t be64(const char* at) { return uint64_t(be32(at)) << 32 | be32(at + 4); }

constexpr int64_t DAYS_1970_TO_2000 = 10957;  // PostgreSQL counts days and times from 2000
constexpr int64_t MICROSECONDS_PER_DAY = 86400000000;

// A numeric's binary form (digit count, weight, sign, display scale, then
// base-10000 digits) as the server writes it as text: "NaN", "Infinity",
// or the digits with as many decimals as its scale.
bool numeric_text(const char* at, size_t size, std::string* out) {
  if (size < 8) return false;
  const int n = int16_t(be16(at)), weight = int16_t(be16(at + 2)), scale = int16_t(be16(at + 6));
  const uint16_t sign = be16(at + 4);
  if (n < 0 || size != 8 + 2 * size_t(n)) return false;
  if (sign == 0xC000) return *out = "NaN", true;
  if (sign == 0xD000 || sign == 0xF000)
    return *out = sign == 0xD000 ? "Infinity" : "-Infinity", true;
  out->assign(sign == 0x4000 ? "-" : "");
  int four[4];
  auto digits_of = [&](int k) {
    const int g = k >= 0 && k < n ? int(be16(at + 8 + 2 * k)) : 0;
    four[0] = g / 1000, four[1] = g / 100 % 10, four[2] = g / 10 % 10, four[3] = g % 10;
  };
  if (weight < 0) *out += '0';
  bool started = false;  // leading zeros are left out, but for the last
  for (int k = 0; k <= weight; ++k) {
    digits_of(k);
    for (int d = 0; d < 4; ++d)
      if ((started = started || four[d] != 0 || k > 0 || (k == weight && d == 3)))
        *out += char('0' + four[d]);
  }
  if (scale > 0) *out += '.';
  for (int k = weight + 1, left = scale; left > 0; ++k) {
    digits_of(k);
    for (int d = 0; d < 4 && left > 0; ++d, --left) *out += char('0' + four[d]);
  }
  return true;
}

// A single as the server writes it: the shortest text that reads back as it.
std::string_view float_text(float f, std::string* work) {
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, f).ptr;
  work->assign(text, end);
  return *work;
}

// Seconds from a count of microseconds within a day, as from the server's
// text of it (whole seconds, then the fraction added).
double day_seconds(int64_t us) {
  return double(us / 1000000) + double(us % 1000000) / 1e6;
}

// A field of the other kinds (see decode).
bool decode_other(const PgSource& src, size_t k, const char* at, size_t size, std::string* work,
                  TmkForeignValue* v) {
  const Wire wire = src.wires[k];
  if ((wire == Wire::date && size != 4) ||
      ((wire == Wire::time || wire == Wire::timestamp) && size != 8))
    return *work = "?", false;
  switch (wire) {
    case Wire::numeric:
      if (!numeric_text(at, size, work)) return *work = "?", false;
      return tmk_db_value(TmkDbKind::number, *work, v);
    case Wire::date: {
      const auto d = int32_t(be32(at));
      if (d == INT32_MIN || d == INT32_MAX) return v->kind = TmkForeignValue::Kind::missing, true;
      v->number = double(int64_t(d) + DAYS_1970_TO_2000);
      return true;
    }
    case Wire::time: v->number = day_seconds(int64_t(be64(at))); return true;
    case Wire::timestamp: {
      const auto us = int64_t(be64(at));
      if (us == INT64_MIN || us == INT64_MAX) return v->kind = TmkForeignValue::Kind::missing, true;
      int64_t days = us / MICROSECONDS_PER_DAY, rest = us % MICROSECONDS_PER_DAY;
      if (rest < 0) --days, rest += MICROSECONDS_PER_DAY;
      v->number = double(days + DAYS_1970_TO_2000) * 86400.0 + day_seconds(rest);
      return true;
    }
    case Wire::text:
      v->kind = TmkForeignValue::Kind::text;
      v->text = std::string_view(at, size);
      return true;
    default:
      if (tmk_db_value(src.kinds[k], std::string_view(at, size), v)) return true;
      work->assign(at, size);
      return false;
  }
}

// One field of a row (its bytes) as a value of column k; false when the
// bytes are none of its type (*text then the value as shown).
bool decode(const PgSource& src, size_t k, const char* at, size_t size, std::string* work,
            TmkForeignValue* v) {
  const Wire wire = src.wires[k];
  const size_t need[] = {1, 2, 4, 8, 4, 4, 8};  // boolean to float8
  if (wire <= Wire::float8 && size != need[int(wire)]) return *work = "?", false;
  v->kind = TmkForeignValue::Kind::number;
  switch (wire) {
    case Wire::boolean: v->number = at[0] != 0; return true;
    case Wire::int2: v->number = int16_t(be16(at)); return true;
    case Wire::int4: v->number = int32_t(be32(at)); return true;
    case Wire::oid: v->number = be32(at); return true;
    case Wire::int8: {
      const auto n = int64_t(be64(at));
      v->number = double(n);
      if (n > (int64_t(1) << 53) || n < -(int64_t(1) << 53)) {  // it may keep not every digit
        *work = std::to_string(n);
        if (!csv_number_held(*work, v->number)) v->exact = *work;
      }
      return true;
    }
    case Wire::float4: {
      float f = 0;
      const uint32_t bits = be32(at);
      std::memcpy(&f, &bits, 4);
      if (!std::isfinite(f)) v->number = f;
      else if (!tmk_db_value(TmkDbKind::number, float_text(f, work), v)) return false;
      break;
    }
    case Wire::float8: {
      const uint64_t bits = be64(at);
      std::memcpy(&v->number, &bits, 8);
      break;
    }
    default: return decode_other(src, k, at, size, work, v);
  }
  if (std::isnan(v->number)) v->kind = TmkForeignValue::Kind::missing;
  return true;
}

// Where a reading of binary COPY data is: the header read, the end mark
// read, the observations handed over, and what went wrong.
struct CopyRead {
  bool header = false, ended = false, stopped = false;
  int64_t obs = 0;
  std::string why;   // the data is damaged, or a value is none of its column's type
  std::string work;  // work space of decode
};

constexpr char COPY_SIGNATURE[] = "PGCOPY\n\377\r\n";  // and a NUL: 11 bytes
constexpr size_t COPY_HEADER = 19;  // the signature, the flags and the extension's length

// One row at the start of [at, at + size) to the sink: its bytes, or 0
// when the row is not all there yet (or r says why it stopped).
size_t take_row(const PgSource& src, const char* at, size_t size, const TmkForeignSink& sink,
                CopyRead* r) {
  const size_t n = src.kinds.size();
  size_t end = 2;
  for (size_t k = 0; k < n; ++k) {
    if (end + 4 > size) return 0;
    const auto length = int32_t(be32(at + end));
    end += 4 + (length > 0 ? size_t(length) : 0);
  }
  if (end > size) return 0;
  const int64_t obs = r->obs++;
  for (size_t k = 0, from = 2; k < n && sink.value; ++k) {
    const auto length = int32_t(be32(at + from));
    TmkForeignValue v;
    if (length >= 0 && !decode(src, k, at + from + 4, size_t(length), &r->work, &v)) {
      r->why = "column " + src.names[k] + ", row " + std::to_string(obs + 1) + ": the value " +
               r->work + " cannot be read as a number";
      return 0;
    }
    from += 4 + (length > 0 ? size_t(length) : 0);
    if (!sink.value(obs, int(k), v)) return r->stopped = true, 0;
  }
  return end;
}

// The header, rows and end mark in [at, at + size) to the sink: the bytes
// taken (the rest begins a row that goes on in the next piece).
size_t take_rows(const PgSource& src, const char* at, size_t size, const TmkForeignSink& sink,
                 CopyRead* r) {
  size_t taken = 0;
  if (!r->header) {
    if (size < COPY_HEADER) return 0;
    if (std::memcmp(at, COPY_SIGNATURE, sizeof COPY_SIGNATURE) != 0)
      return r->why = "the server sent no binary COPY data", 0;
    const size_t extension = be32(at + 15);
    if (size < COPY_HEADER + extension) return 0;
    taken = COPY_HEADER + extension;
    r->header = true;
  }
  while (!r->ended && r->why.empty() && !r->stopped && taken + 2 <= size) {
    const auto count = int16_t(be16(at + taken));
    if (count == -1) {
      r->ended = true;
      taken += 2;
    } else if (size_t(count) != src.kinds.size()) {
      r->why = "the server sent rows of " + std::to_string(count) + " columns, not " +
               std::to_string(src.kinds.size());
    } else if (const size_t row = take_row(src, at + taken, size - taken, sink, r)) {
      taken += row;
    } else {
      break;
    }
  }
  return taken;
}

// The pieces of COPY data as they come, to take_rows: whole rows from the
// piece itself, a row cut between pieces joined first.
struct Pieces {
  std::string carry;
  void take(const PgSource& src, const char* data, size_t size, const TmkForeignSink& sink,
            CopyRead* r) {
    if (!r->why.empty() || r->stopped) return;
    if (carry.empty()) {
      const size_t taken = take_rows(src, data, size, sink, r);
      carry.assign(data + taken, size - taken);
    } else {
      carry.append(data, size);
      carry.erase(0, take_rows(src, carry.data(), carry.size(), sink, r));
    }
  }
};

// Bytes into the scratch file in blocks; false once a write failed.
struct Spooler {
  FILE* file;
  std::string block;
  bool ok = true;
  void put(const char* data, size_t size) {
    block.append(data, size);
    if (block.size() >= SPOOL_BLOCK) flush();
  }
  void flush() {
    ok = ok && std::fwrite(block.data(), 1, block.size(), file) == block.size();
    block.clear();
  }
};

// The stall bound in force: TMK_STALL_VARIABLE's seconds, else tmk's own.
int stall_seconds() {
  const char* given = std::getenv(TMK_STALL_VARIABLE);
  int64_t seconds = TMK_STALL_TIMEOUT;
  if (given && *given) {
    const auto [end, ec] = std::from_chars(given, given + std::strlen(given), seconds);
    if (ec != std::errc() || *end != '\0' || seconds < 0) seconds = TMK_STALL_TIMEOUT;
  }
  return int(std::min<int64_t>(seconds, INT32_MAX / 1000));
}

// Waits until the server sends more, at most seconds (0: for ever): "" or
// why not (libpq's message, or the silence that ended the wait).
std::string wait_for_server(PGconn* c, int seconds) {
  pollfd fd{PQsocket(c), POLLIN, 0};
  int ready = 0;
  while ((ready = ::poll(&fd, 1, seconds > 0 ? seconds * 1000 : -1)) < 0 && errno == EINTR) {
  }
  if (ready == 0)
    return "the server sent nothing for " + std::to_string(seconds) +
           " seconds in mid-query and is given up (" + TMK_STALL_VARIABLE +
           "=N in the environment sets another bound, 0 none)";
  if (ready < 0 || !PQconsumeInput(c)) return tmk_db_message(PQerrorMessage(c));
  return "";
}

// The result of a statement sent (sent: what libpq's send said), waited for
// while the server is silent at most the stall bound; null with *why when it
// did not come (a null with *why empty: libpq's message tells).
Result bounded_result(PGconn* c, bool sent, std::string* why) {
  if (!sent) return Result(nullptr);
  const int seconds = stall_seconds();
  Result r;
  for (bool first = true;; first = false) {
    while (PQisBusy(c))
      if (!(*why = wait_for_server(c, seconds)).empty()) return Result(nullptr);
    Result next(PQgetResult(c));
    if (!next) return r;
    if (first) r = std::move(next);
  }
}

// The rows from the server, each piece kept in the scratch file as it
// comes: "" or what went wrong (the server's message).
std::string copy_from_server(PgSource* src, const TmkForeignSink& sink, CopyRead* r) {
  PGconn* c = src->conn.get();
  if (!exec(c, copy_sql(*src), PGRES_COPY_OUT)) return error_of(c, nullptr, src->uri);
  Pieces pieces;
  Spooler spool{src->spool.get(), {}};
  char* data = nullptr;
  int got = 0;
  const int seconds = stall_seconds();
  std::string why;
  while ((got = PQgetCopyData(c, &data, 1)) >= 0) {
    if (got == 0) {  // nothing yet
      if (!(why = wait_for_server(c, seconds)).empty()) return scrubbed(why, src->uri);
      continue;
    }
    const std::unique_ptr<char, decltype(&PQfreemem)> piece(data, PQfreemem);
    spool.put(data, size_t(got));
    pieces.take(*src, data, size_t(got), sink, r);
  }
  Result end(PQgetResult(c));
  if (got == -2 || !end || PQresultStatus(end.get()) != PGRES_COMMAND_OK)
    why = error_of(c, end.get(), src->uri);
  while (Result(PQgetResult(c))) {
  }
  spool.flush();
  if (why.empty() && (!spool.ok || std::fflush(spool.file) != 0))
    why = std::string("cannot write the scratch copy of the rows: ") + std::strerror(errno);
  if (why.empty() && r->why.empty() && !r->stopped && (!r->ended || !pieces.carry.empty()))
    r->why = "the server's COPY data ended within a row";
  return why;
}

// The rows again, from the scratch file: "" or what went wrong.
std::string copy_from_spool(PgSource* src, const TmkForeignSink& sink, CopyRead* r) {
  FILE* spool = src->spool.get();
  if (std::fseek(spool, 0, SEEK_SET) != 0) return std::strerror(errno);
  std::vector<char> buffer(SPOOL_BLOCK);
  size_t held = 0;
  while (!r->ended && r->why.empty() && !r->stopped) {
    if (held == buffer.size()) buffer.resize(buffer.size() * 2);  // a row longer than a block
    const size_t got = std::fread(buffer.data() + held, 1, buffer.size() - held, spool);
    if (got == 0) break;
    held += got;
    const size_t taken = take_rows(*src, buffer.data(), held, sink, r);
    std::memmove(buffer.data(), buffer.data() + taken, held - taken);
    held -= taken;
  }
  if (std::ferror(spool))
    return std::string("cannot read the scratch copy of the rows: ") + std::strerror(errno);
  if (r->why.empty() && !r->stopped && !r->ended) r->why = "the scratch copy of the rows is cut off";
  return "";
}

// The rows, once from the server (one COPY of the query, kept in a scratch
// file as it comes), then from the scratch file.
TmkForeignResult read_source(PgSource* src, const TmkForeignSink& sink) {
  TmkForeignResult result;
  if (!hand_variables(*src, sink)) return result.stopped = true, result;
  CopyRead r;
  if (src->spooled) {
    result.damage = copy_from_spool(src, sink, &r);
  } else {
    src->spool = tmk_unnamed_scratch(".tmk-rows");
    if (!src->spool)
      return result.damage = std::string("cannot make a scratch file: ") + std::strerror(errno),
             result;
    result.damage = copy_from_server(src, sink, &r);
    src->spooled = result.damage.empty() && r.why.empty() && !r.stopped;
  }
  if (result.damage.empty()) result.damage = r.why;
  result.rows = r.obs;
  result.stopped = r.stopped;
  return result;
}

// The query of the user with the ";" and blanks at its end taken off (it
// becomes a cursor's query).
std::string query_text(std::string query) {
  while (!query.empty() &&
         (query.back() == ';' || std::isspace(static_cast<unsigned char>(query.back()))))
    query.pop_back();
  return query;
}

}  // namespace

std::string tmk_postgres_shown(const std::string& uri) {
  const std::string shown = tmk_url_shown(uri);
  const size_t question = shown.find('?', shown.find("://"));
  if (question == std::string::npos) return shown;
  std::string params;
  for (const Param& p : params_of(shown))
    if (!p.secret) params += (params.empty() ? "" : "&") + p.text;
  return shown.substr(0, question) + (params.empty() ? "" : "?" + params);
}

namespace {

// The source, or false with *why.
bool open_source(const std::string& uri, const TmkDbSelect& select, TmkSource* source,
                 std::string* why) {
  auto src = std::make_shared<PgSource>();
  src->uri = uri;
  src->conn = connect(uri, why);
  if (!src->conn) return false;
  PGconn* c = src->conn.get();
  if (!select.table.empty()) {
    const std::string quoted = identifier(c, select.table);
    if (quoted.empty()) {
      *why = error_of(c, nullptr, uri);
      return false;
    }
    src->sql = "SELECT * FROM " + quoted;
  } else {
    src->sql = query_text(select.query);
  }
  if (!exec(c, "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY", PGRES_COMMAND_OK)) {
    *why = error_of(c, nullptr, uri);
    return false;
  }
  // the columns as the server describes the query (the unnamed statement)
  std::string stalled;
  Result described = bounded_result(c, PQsendPrepare(c, "", src->sql.c_str(), 0, nullptr), &stalled);
  if (described && PQresultStatus(described.get()) == PGRES_COMMAND_OK)
    described = bounded_result(c, PQsendDescribePrepared(c, ""), &stalled);
  if (!stalled.empty()) {
    *why = scrubbed(stalled, uri);
    return false;
  }
  if (!described || PQresultStatus(described.get()) != PGRES_COMMAND_OK) {
    *why = error_of(c, described.get(), uri);
    return false;
  }
  for (int k = 0; k < PQnfields(described.get()); ++k) {
    src->names.push_back(PQfname(described.get(), k));
    TmkDbKind kind = TmkDbKind::number;
    *why = kind_of_type(c, PQftype(described.get(), k), src->names.back(), &kind, uri);
    if (!why->empty()) return false;
    src->kinds.push_back(kind);
    const Oid type = PQftype(described.get(), k);
    src->wires.push_back(wire_of(type));
    src->plain_text.push_back(type == OID_TEXT || type == OID_VARCHAR || type == OID_UNKNOWN);
  }
  if (!select.table.empty()) read_labels(src.get(), select.table);
  source->name = "PostgreSQL database";
  source->damaged = "";
  source->lines = {"SOURCE " + tmk_postgres_shown(uri),
                   select.table.empty() ? "QUERY " + select.query : "TABLE " + select.table};
  source->read = [src](const TmkForeignSink& sink) { return read_source(src.get(), sink); };
  return true;
}

}  // namespace

ToolResult tmk_postgres_source(const std::string& uri, const TmkDbSelect& select,
                               TmkSource* source) {
  std::string why;
  if (open_source(uri, select, source, &why)) return {};
  return tool_failure(TOOL_BAD_INPUT, why);  // a database tmk cannot read from
}

namespace {

// COPY's text format: a backslash, tab, line feed and carriage return escaped.
void copy_text(std::string_view text, std::string* out) {
  for (char ch : text) {
    switch (ch) {
      case '\\': *out += "\\\\"; break;
      case '\t': *out += "\\t"; break;
      case '\n': *out += "\\n"; break;
      case '\r': *out += "\\r"; break;
      default: *out += ch; break;
    }
  }
}

// Sends rows of COPY data that make gives (false at the end) into the
// table; "" or the server's message.
std::string copy_in(PGconn* c, const std::string& table,
                    const std::function<bool(std::string*)>& make, const std::string& uri) {
  if (!exec(c, "COPY " + table + " FROM STDIN", PGRES_COPY_IN)) return error_of(c, nullptr, uri);
  std::string data;
  bool more = true, sent = true;
  while (more && sent) {
    more = make(&data);
    if (data.size() >= COPY_CHUNK || !more) {
      sent = PQputCopyData(c, data.data(), int(data.size())) == 1;
      data.clear();
    }
  }
  if (PQputCopyEnd(c, sent ? nullptr : "the export stopped") != 1) return error_of(c, nullptr, uri);
  Result r(PQgetResult(c));
  std::string why;
  if (!r || PQresultStatus(r.get()) != PGRES_COMMAND_OK) why = error_of(c, r.get(), uri);
  while (Result(PQgetResult(c))) {
  }
  return why;
}

// The value labels of the columns (names: their names in the table) into a
// table of their own, labels, when any column has them: "" or why not.
std::string write_labels(PGconn* c, const std::string& labels,
                         const std::vector<TmkForeignColumn>& columns,
                         const std::vector<std::string>& names, const std::string& uri) {
  if (!tmk_db_labelled(columns)) return "";
  if (!exec(c, "CREATE TABLE " + labels + " (variable text, value text, label text)",
            PGRES_COMMAND_OK))
    return error_of(c, nullptr, uri);
  size_t k = 0, at = 0;
  return copy_in(
      c, labels,
      [&](std::string* data) {
        while (k < columns.size() && at >= columns[k].labels.size()) ++k, at = 0;
        if (k == columns.size()) return false;
        const TmkValueLabel& l = columns[k].labels[at++];
        if (l.tag) return true;  // a database has no special missing codes
        copy_text(names[k], data);
        *data += '\t';
        copy_text(tmk_db_label_key(l), data);
        *data += '\t';
        copy_text(l.label, data);
        *data += '\n';
        return true;
      },
      uri);
}

// What holds the name of the labels table: nothing, a labels table of
// tmk's (a table of the text columns variable, value and label and no
// other), a table or view of the user's, or another relation.
enum class LabelsTable { none, ours, users, other };

// The kind of the relation that the quoted name finds; false when the
// server fails.
bool relation_kind(PGconn* c, const std::string& quoted, LabelsTable* kind) {
  Result r = exec(c,
                  "SELECT c.relkind::text, (SELECT string_agg(a.attname || ' ' || "
                  "format_type(a.atttypid, a.atttypmod), ',' ORDER BY a.attnum) "
                  "FROM pg_attribute a WHERE a.attrelid = c.oid AND a.attnum > 0 "
                  "AND NOT a.attisdropped) FROM pg_class c WHERE c.oid = to_regclass($1)",
                  PGRES_TUPLES_OK, {quoted});
  if (!r) return false;
  *kind = LabelsTable::none;
  if (PQntuples(r.get()) == 0) return true;
  const std::string relkind = PQgetvalue(r.get(), 0, 0);
  const bool table = relkind == "r" || relkind == "p";
  if (table && std::string(PQgetvalue(r.get(), 0, 1)) == "variable text,value text,label text")
    *kind = LabelsTable::ours;
  else if (table || relkind == "v" || relkind == "m" || relkind == "f") *kind = LabelsTable::users;
  else *kind = LabelsTable::other;
  return true;
}

// The table and its labels table dropped where --replace allows it (in
// the export's transaction): an existing table without --replace is
// refused (status 1); a labels table of tmk's goes with its table, a table
// of the user's of that name is left as it is, and refused (status 1) only
// when value labels are to be written there.  "" or why not.
std::string clear_names(PGconn* c, const TmkDbTarget& target, const std::string& table,
                        const std::string& labels_name, const std::string& labels, bool labelled,
                        const std::string& uri, int* status) {
  LabelsTable table_kind = LabelsTable::none, labels_kind = LabelsTable::none;
  if (!relation_kind(c, table, &table_kind) || !relation_kind(c, labels, &labels_kind))
    return error_of(c, nullptr, uri);
  if (labelled && labels_kind == LabelsTable::users) {
    *status = 1;
    return tmk_db_labels_taken(labels_name, target.table);
  }
  for (const auto& [name, quoted, exists] :
       {std::tuple{target.table, table, table_kind != LabelsTable::none},
        std::tuple{labels_name, labels, labels_kind == LabelsTable::ours}}) {
    if (!exists) continue;
    if (!target.replace) {
      *status = 1;
      return "the table " + name + " exists (--replace replaces it)";
    }
    if (!exec(c, "DROP TABLE " + quoted, PGRES_COMMAND_OK)) return error_of(c, nullptr, uri);
  }
  return "";
}

// The column names fitted to what PostgreSQL keeps of a name: a longer
// one is cut (where a character begins) and made unique again by "_2",
// ..., each said in *notes; the others are kept as they are.
std::vector<std::string> fitted_names(std::vector<std::string> names,
                                      std::vector<std::string>* notes) {
  std::vector<std::string> taken;
  for (const std::string& name : names)
    if (name.size() <= NAME_BYTES) taken.push_back(name);
  for (std::string& name : names) {
    if (name.size() <= NAME_BYTES) continue;
    std::string fitted = cut_name(name, NAME_BYTES);
    for (int n = 2; std::find(taken.begin(), taken.end(), fitted) != taken.end(); ++n) {
      const std::string suffix = "_" + std::to_string(n);
      fitted = cut_name(name, NAME_BYTES - suffix.size()) + suffix;
    }
    taken.push_back(fitted);
    notes->push_back(name + ": written under the name " + fitted +
                     " (PostgreSQL keeps 63 bytes of a name)");
    name = fitted;
  }
  return names;
}

// The new table made: "" or why not.
std::string create_table(PGconn* c, const std::string& table,
                         const std::vector<TmkForeignColumn>& columns,
                         const std::vector<std::string>& names, const std::string& uri) {
  std::string create = "CREATE TABLE " + table + " (";
  for (size_t k = 0; k < columns.size(); ++k) {
    const std::string column = identifier(c, names[k]);
    if (column.empty()) return error_of(c, nullptr, uri);
    create += (k ? ", " : "") + column +
              (columns[k].is_text                  ? " text"
               : tmk_db_integer_column(columns[k]) ? " integer"
                                                   : " double precision");
  }
  if (!exec(c, create + ")", PGRES_COMMAND_OK)) return error_of(c, nullptr, uri);
  return "";
}

// The observations as COPY data into the table: "" or why not.
std::string copy_rows(PGconn* c, const std::string& table,
                      const std::vector<TmkForeignColumn>& columns, int64_t rows,
                      const std::function<void(int64_t, std::vector<TmkForeignCell>*)>& fill,
                      const std::string& uri) {
  std::vector<TmkForeignCell> cells(columns.size());
  int64_t obs = 0;
  return copy_in(
      c, table,
      [&](std::string* data) {
        if (obs >= rows) return false;
        for (TmkForeignCell& cell : cells) cell = TmkForeignCell{};
        fill(obs++, &cells);
        for (size_t k = 0; k < cells.size(); ++k) {
          if (k) *data += '\t';
          if (cells[k].missing) *data += "\\N";
          else if (columns[k].is_text) copy_text(cells[k].text, data);
          else *data += tmk_db_number_text(cells[k].number);
        }
        *data += '\n';
        return obs < rows;
      },
      uri);
}

std::string write_table(PGconn* c, const TmkDbTarget& target,
                        const std::vector<TmkForeignColumn>& columns, int64_t rows,
                        const std::function<void(int64_t, std::vector<TmkForeignCell>*)>& fill,
                        const std::string& uri, int* status, std::vector<std::string>* notes) {
  *status = 2;
  if (target.table.size() > NAME_BYTES)
    return "the table name " + target.table +
           " is longer than the 63 bytes PostgreSQL keeps of a name; give a shorter --table";
  const std::string table = identifier(c, target.table);
  const std::string labels_name = labels_table_of(target.table);
  const std::string labels = identifier(c, labels_name);
  if (table.empty() || labels.empty()) return error_of(c, nullptr, uri);
  if (!exec(c, "BEGIN", PGRES_COMMAND_OK)) return error_of(c, nullptr, uri);
  const bool labelled = tmk_db_labelled(columns);
  std::string why = clear_names(c, target, table, labels_name, labels, labelled, uri, status);
  const std::vector<std::string> names = fitted_names(tmk_db_column_names(columns), notes);
  if (why.empty()) why = create_table(c, table, columns, names, uri);
  if (why.empty()) why = copy_rows(c, table, columns, rows, fill, uri);
  if (why.empty()) why = write_labels(c, labels, columns, names, uri);
  if (!why.empty()) return why;
  if (!exec(c, "COMMIT", PGRES_COMMAND_OK)) return error_of(c, nullptr, uri);
  if (labelled && labels_name != target.table + std::string(TMK_LABELS_SUFFIX))
    notes->push_back("the value labels are in the table " + labels_name +
                     " (PostgreSQL keeps 63 bytes of a name)");
  *status = 0;
  return "";
}

}  // namespace

ToolResult tmk_postgres_export(
    const std::string& uri, const TmkDbTarget& target, const std::vector<TmkForeignColumn>& columns,
    int64_t rows, const std::function<void(int64_t, std::vector<TmkForeignCell>*)>& fill) {
  std::string why;
  Conn conn = connect(uri, &why);
  if (!conn) return tool_failure(TOOL_BAD_INPUT, why);
  // a failure ends the connection with its transaction open: the server
  // rolls it back, and nothing of the export remains
  int status = 0;  // write_table's: 1 refused, 2 the database failed
  std::vector<std::string> notes;
  why = write_table(conn.get(), target, columns, rows, fill, uri, &status, &notes);
  if (status != 0) return tool_failure(status, why);
  ToolResult done;
  done.notes = notes;
  return done;
}
