// tables_html.cpp - the --tables report: one self-contained HTML page with
// each table as an HTML table, its tests beside it, and a chart in inline SVG
// (no script, no font or file from elsewhere).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "tables/tables.h"

namespace {

// Residuals beyond this mark a cell.
constexpr double RESIDUAL_MARK = 1.96;

// Bars and legend swatches both take entry c % 10, which is what ties a swatch to its bars; an
// eleventh column gets the first colour again. A change to the number of colours has to be made in
// both places too.
const char* const PALETTE[] = {"#4e79a7", "#f28e2b", "#e15759", "#76b7b2", "#59a14f",
                               "#edc948", "#b07aa1", "#ff9da7", "#9c755f", "#bab0ac"};

// The double quote is replaced because the result also goes into attributes; the apostrophe is
// not, so attributes here must be written with double quotes. Apply it once only: a second pass
// would turn "&lt;" into "&amp;lt;". Bytes of UTF-8 characters pass through unchanged.
std::string escape(const std::string& text) {
  std::string out;
  for (char ch : text) {
    switch (ch) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      default: out += ch; break;
    }
  }
  return out;
}

// The format must hold exactly one conversion, for a double. A result longer than 63 characters is
// cut to fit the buffer.
std::string number(double value, const char* format) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// The page under construction. The functions below append to out in document order, so the order
// of their calls is the order of the markup.
struct Page {
  FieldEncoding encoding;
  std::string out;

  // Converts first and escapes after, for text still in the encoding of the tables. Text that is
  // already converted, such as the report's title, goes through escape alone.
  std::string text(const std::string& s) const { return escape(edhost_text_shown(s, encoding)); }
};

// The value a table shows in a cell or a sum (its statistic), as the text
// table's mask shows it.
std::string shown(const Json& table, const Json& entry, const std::string& statistic) {
  // Cells and sums alike hold their value under the statistic's own name, so one lookup serves
  // both.
  return shown_value(table, statistic, entry[statistic]);
}

// Four decimals would show a very small P as 0.0000, so below 0.0001 three significant digits are
// used: 0.0321 stays "0.0321", 0.00001234 becomes "1.23e-05".
std::string p_text(double p) { return p < 0.0001 ? number(p, "%.3g") : number(p, "%.4f"); }

void tests_list(Page* page, const Json& t) {
  std::string& o = page->out;
  o += "<dl class=\"tests\">";
  // Both arguments go out as markup without escaping, so terms spell special characters as
  // entities.
  auto item = [&o](const std::string& term, const std::string& value) {
    o += "<dt>" + term + "</dt><dd>" + value + "</dd>";
  };
  // These two are listed for every table. The items after them appear only when the table holds a
  // number for them, so a test that was not made leaves no empty line.
  item("N", t[table_key::n].text);
  item("N(missing)", t[table_key::n_missing].text);
  if (t[table_key::weights_sum].type == Json::Type::number)
    item("Sum of the weights", number(t[table_key::weights_sum].number, "%.10g"));
  // The chi-square decides for all three items; df and P are not checked on their own.
  if (t[table_key::chi_square].type == Json::Type::number) {
    item("Chi-square", number(t[table_key::chi_square].number, "%.4f"));
    item("df", t[table_key::df].text);
    item("P", p_text(t[table_key::p].number));
  }
  if (t[table_key::cramers_v].type == Json::Type::number)
    item("Cram&eacute;r's V", number(t[table_key::cramers_v].number, "%.4f"));
  if (t[table_key::expected_below_5].type == Json::Type::number)
    item("Expected count &lt; 5", t[table_key::expected_below_5].text + " cells (" +
                                      number(100.0 * t[table_key::expected_below_5_share].number, "%.1f") +
                                      "%)");
  if (t[table_key::fisher_p].type == Json::Type::number)
    item("Fisher's exact P (two-sided)", p_text(t[table_key::fisher_p].number));
  o += "</dl>";
}

// One cell of the HTML table of a frequency table: its value, marked by
// its residual, with the expected count and the residual in its title.
void frequency_cell(Page* page, const Json& table, const Json& cell, const std::string& statistic) {
  std::string& o = page->out;
  const Json& residual = cell[table_key::residual];
  std::string attributes;
  // The expected count opens the title attribute and line by line the residual is added before the
  // closing quote. Without an expected count the cell gets neither title nor shading, even if it
  // has a residual.
  if (cell[table_key::expected].type == Json::Type::number) {
    attributes = " title=\"expected " + number(cell[table_key::expected].number, "%.2f");
    if (residual.type == Json::Type::number)
      attributes += ", adjusted residual " + number(residual.number, "%.2f");
    attributes += "\"";
    // The comparison is strict: 2.10 is marked above, -2.10 below, and exactly 1.96 is left plain.
    if (residual.type == Json::Type::number && residual.number > RESIDUAL_MARK)
      attributes += " class=\"above\"";
    else if (residual.type == Json::Type::number && residual.number < -RESIDUAL_MARK)
      attributes += " class=\"below\"";
  }
  o += "<td" + attributes + ">" + shown(table, cell, statistic);
  if (cell[table_key::weighted_count].type == Json::Type::number)
    o += "<small>weights " + number(cell[table_key::weighted_count].number, "%.6g") + "</small>";
  // Repeats the title's figures as visible small text, so they can be read without a pointer and
  // on paper.
  if (cell[table_key::expected].type == Json::Type::number) {
    o += "<small>e " + number(cell[table_key::expected].number, "%.2f");
    if (residual.type == Json::Type::number) o += ", r " + number(residual.number, "%.2f");
    o += "</small>";
  }
  o += "</td>";
}

// A CELL table's cell: its count and its mean and SD, or its sum, each by
// the table's mask ("-" where the text table shows one).
void means_cell(Page* page, const Json& table, const Json& cell, const std::string& code) {
  std::string& o = page->out;
  o += "<td>";
  // The lines are gathered first and joined afterwards, so a cell without a count does not begin
  // with a break. A full cell reads "n 12", "mean 3.4", "SD 1.2", one under the other.
  std::vector<std::string> lines;
  // shown gives "" for a value that is no number, which becomes the dash here; the line itself
  // stays, so cells keep the same shape.
  const auto value = [&](const char* name, const char* key) {
    const std::string text = shown(table, cell, key);
    lines.push_back(std::string(name) + " " + (text.empty() ? "-" : text));
  };
  if (cell[table_key::count].type == Json::Type::number) lines.push_back("n " + cell[table_key::count].text);
  if (cell[table_key::weighted_count].type == Json::Type::number)
    lines.push_back("weights " + number(cell[table_key::weighted_count].number, "%.6g"));
  // Any code other than FMS shows a sum.
  if (code == "FMS") {
    value("mean", table_key::mean);
    value("SD", table_key::sd);
  } else {
    value("sum", table_key::sum);
  }
  for (size_t i = 0; i < lines.size(); ++i) o += (i > 0 ? "<br>" : "") + lines[i];
  o += "</td>";
}

// What a CELL table's cells hold, as its heading line says it.
std::string cell_title(const std::string& code) {
  return code == "FMS" ? "Mean and SD of " : code == "SUM" ? "Sums of " : "Counts and sums of ";
}

// Writes one heading row per column classifier, a row with the row classifiers' names and the
// statistic, the body, and the sums. Each row has to span the same width: max(row classifiers, 1)
// + columns + 1 if there are row sums. With b = 3, g = 1, four columns and row sums that is 2 + 4
// + 1 = 7.
void html_table(Page* page, const TableGrid& grid) {
  const Json& t = *grid.table;
  std::string& o = page->out;
  const bool cell_table = t[table_key::kind].text == "cell";
  const std::string statistic = t[table_key::statistic].text;
  const bool row_sums = t.has(table_key::row_sums), column_sums = t.has(table_key::column_sums);
  const int row_classifiers = grid.b - grid.g;
  o += "<div class=\"scroll\"><table class=\"values\"><thead>";
  for (int q = 0; q < grid.g; ++q) {
    o += "<tr>";
    o += "<th colspan=\"" + std::to_string(std::max(row_classifiers, 1)) + "\" class=\"name\">" +
         page->text(grid.names[q]) + "</th>";
    for (size_t c = 0; c < grid.columns; ++c)
      o += "<th>" + page->text(grid.labels[q][grid.column_class(c, q)]) + "</th>";
    // Only the last heading row names the sums; the others get an empty cell to keep the width.
    if (row_sums) o += q == grid.g - 1 ? "<th>sum</th>" : "<th></th>";
    o += "</tr>";
  }
  o += "<tr>";
  for (int q = grid.g; q < grid.b; ++q)
    o += "<th class=\"name\">" + page->text(grid.names[q]) + "</th>";
  // Without row classifiers an empty cell takes the place of their names, matching the colspan of
  // at least 1 above. The body rows do the same.
  if (row_classifiers == 0) o += "<th></th>";
  // The statistic's heading also covers the sum column. A CELL table names its variable here, a
  // frequency table only its statistic.
  o += "<th colspan=\"" + std::to_string(grid.columns + (row_sums ? 1 : 0)) +
       "\" class=\"statistic\">" +
       (cell_table ? cell_title(statistic) + page->text(t[table_key::variable].text) : escape(statistic)) +
       "</th></tr></thead><tbody>";
  for (size_t r = 0; r < grid.rows; ++r) {
    o += "<tr>";
    for (int q = grid.g; q < grid.b; ++q)
      o += "<th>" + page->text(grid.labels[q][grid.row_class(r, q)]) + "</th>";
    if (row_classifiers == 0) o += "<th></th>";
    for (size_t c = 0; c < grid.columns; ++c) {
      // cell takes the column first and the row second, the reverse of the loops' nesting.
      if (cell_table) means_cell(page, t, grid.cell(c, r), statistic);
      else frequency_cell(page, t, grid.cell(c, r), statistic);
    }
    // row_sums is read by row number, so it must hold one entry per grid row in the grid's order.
    // The same goes for column_sums and the columns.
    if (row_sums) o += "<td class=\"sum\">" + shown(t, t[table_key::row_sums].items[r], statistic) + "</td>";
    o += "</tr>";
  }
  if (column_sums) {
    o += "<tr><th colspan=\"" + std::to_string(std::max(row_classifiers, 1)) + "\">sum</th>";
    for (size_t c = 0; c < grid.columns; ++c)
      o += "<td class=\"sum\">" + shown(t, t[table_key::column_sums].items[c], statistic) + "</td>";
    // The grand total fills the corner, which exists only when the table has both kinds of sums.
    if (row_sums) o += "<td class=\"sum\">" + shown(t, t[table_key::total], statistic) + "</td>";
    o += "</tr>";
  }
  o += "</tbody></table></div>";
}

// A round step for about five ticks over the range.
double tick_step(double range) {
  // The range must be above 0, since its logarithm is taken; chart_values sees to that. The raw
  // step is raised to the next of 1, 2, 2.5, 5 or 10 times a power of ten: a range of 12 gives 2.4
  // and so 2.5, a range of 37 gives 7.4 and so 10.
  const double raw = range / 5.0;
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  for (double m : {1.0, 2.0, 2.5, 5.0, 10.0})
    if (raw <= m * power) return m * power;
  // Reached only if rounding in the logarithm or the power leaves raw just above 10 * power.
  return 10.0 * power;
}

// present separates a cell without a number, for which nothing is drawn, from a real value of 0.
struct Bar {
  bool present = false;
  double value = 0;
  double whisker = 0;  // SD, 0 for none
};

// The bars of the chart, bars[row][column], and the value range they span
// (whiskers included, 0 always in it), rounded out to whole ticks.
struct ChartValues {
  std::vector<std::vector<Bar>> bars;
  // low and high start at 0 and are only ever widened, which keeps the zero line inside the plot
  // for chart_axes.
  double low = 0, high = 0, step = 1;
};

ChartValues chart_values(const TableGrid& grid, bool cell_table, bool means,
                         const std::string& statistic) {
  ChartValues v;
  v.bars.assign(grid.rows, std::vector<Bar>(grid.columns));
  for (size_t r = 0; r < grid.rows; ++r)
    for (size_t c = 0; c < grid.columns; ++c) {
      const Json& cell = grid.cell(c, r);
      // The key depends on the kind of table: mean or sum for a CELL table, otherwise the
      // statistic's own name.
      const Json& value = cell[cell_table ? (means ? table_key::mean : table_key::sum) : statistic];
      Bar& bar = v.bars[r][c];
      // A cell without a number keeps its default Bar and does not touch the range.
      if (value.type != Json::Type::number) continue;
      bar.present = true;
      bar.value = value.number;
      if (means && cell[table_key::sd].type == Json::Type::number) bar.whisker = cell[table_key::sd].number;
      // Counting the whisker in at both ends keeps mean - SD and mean + SD inside the plot.
      // Without a whisker this is the value itself.
      v.low = std::min(v.low, bar.value - bar.whisker);
      v.high = std::max(v.high, bar.value + bar.whisker);
    }
  // With no bars, or with all values 0, the range would be empty and both tick_step and
  // ChartFrame::y would break down; 0 to 1 is used instead.
  if (!(v.high > v.low)) v.high = v.low + 1;
  // The step comes from the raw range, then both ends move outwards to multiples of it, so 0 falls
  // on a tick. From -3 to 12 the range is 15 and the step 5, which gives an axis from -5 to 15.
  v.step = tick_step(v.high - v.low);
  v.low = std::floor(v.low / v.step) * v.step;
  v.high = std::ceil(v.high / v.step) * v.step;
  return v;
}

// Where the chart's parts lie: the plot area after the y axis's labels, the
// row labels below it, the legend to its right.
struct ChartFrame {
  double bar_width = 18, gap = 16, group_width = 0;
  double left = 64, top = 24, plot_height = 240, bottom = 90, legend_width = 170;
  double plot_width = 0, width = 0, height = 0;
  double low = 0, high = 1;
  // SVG's y grows downwards, so high maps to top and low to top + plot_height. On an axis from -5
  // to 15, y(15) = 24, y(0) = 24 + 240 * 15 / 20 = 204 and y(-5) = 264. high must differ from low.
  double y(double v) const { return top + plot_height * (high - v) / (high - low); }
};

ChartFrame chart_frame(const TableGrid& grid, const ChartValues& v) {
  ChartFrame f;
  // Bars get narrower from seven columns on, to limit the width of the groups.
  f.bar_width = grid.columns > 6 ? 10 : 18;
  // Each group carries one gap, and the plot adds one more for the other edge. Three columns give
  // 18 * 3 + 16 = 70, and four rows 70 * 4 + 16 = 296. Small tables are widened to 200, which
  // leaves room for the titles.
  f.group_width = f.bar_width * static_cast<double>(grid.columns) + f.gap;
  f.plot_width = std::max(200.0, f.group_width * static_cast<double>(grid.rows) + f.gap);
  f.width = f.left + f.plot_width + 24 + f.legend_width;
  f.height = f.top + f.plot_height + f.bottom;
  f.low = v.low;
  f.high = v.high;
  return f;
}

// Coordinates are written to a tenth of a unit. Values that a reader sees are formatted with
// number directly.
std::string fixed(double v) { return number(v, "%.1f"); }

// The y axis: a grid line and a label at each tick, and its title.
void chart_y_axis(std::string* out, const ChartFrame& f, const ChartValues& v,
                  const std::string& y_title) {
  std::string& o = *out;
  // at is a running sum, so rounding may carry the last tick slightly past high. The half step of
  // slack still lets it be drawn, without admitting one more.
  for (double at = v.low; at <= v.high + v.step / 2; at += v.step) {
    o += "<line x1=\"" + fixed(f.left) + "\" x2=\"" + fixed(f.left + f.plot_width) + "\" y1=\"" +
         fixed(f.y(at)) + "\" y2=\"" + fixed(f.y(at)) + "\" stroke=\"#ddd\"/>";
    o += "<text x=\"" + fixed(f.left - 6) + "\" y=\"" + fixed(f.y(at) + 4) +
         "\" text-anchor=\"end\" font-size=\"11\">" + number(at, "%g") + "</text>";
  }
  // y_title is already markup: chart has escaped it, and doing so again here would spoil it.
  o += "<text transform=\"translate(14," + fixed(f.top + f.plot_height / 2) +
       ") rotate(-90)\" text-anchor=\"middle\" font-size=\"12\">" + y_title + "</text>";
}

// One bar, its value in its tooltip, and its whisker (mean +- SD) if any.
void chart_bar(Page* page, const TableGrid& grid, const ChartFrame& f, const Bar& bar, size_t r,
               size_t c, double x) {
  std::string& o = page->out;
  // A rect needs its upper edge and a height that is not negative, so the bar runs between its
  // value and 0 whichever is higher. On an axis from -5 to 15, the value 10 gives y0 = 84 and y1 =
  // 204, and -5 gives y0 = 204 and y1 = 264.
  const double y0 = f.y(std::max(bar.value, 0.0)), y1 = f.y(std::min(bar.value, 0.0));
  // One unit less than the bar's slot leaves a thin space between neighbours.
  o += "<rect x=\"" + fixed(x) + "\" y=\"" + fixed(y0) + "\" width=\"" + fixed(f.bar_width - 1) +
       "\" height=\"" + fixed(std::max(y1 - y0, 0.0)) + "\" fill=\"" + PALETTE[c % 10] +
       "\"><title>" + page->text(grid.row_label(r)) +
       (grid.g > 0 ? " / " + page->text(grid.column_label(c)) : "") + ": " +
       number(bar.value, "%.6g") + "</title></rect>";
  if (bar.whisker > 0) {
    // Centred on the drawn width, not on the slot. The path is one vertical stroke with a cap of 8
    // units at each end.
    const double mid = x + (f.bar_width - 1) / 2;
    const double a = f.y(bar.value + bar.whisker), b = f.y(bar.value - bar.whisker);
    o += "<path d=\"M" + fixed(mid) + " " + fixed(a) + "V" + fixed(b) + "M" + fixed(mid - 4) + " " +
         fixed(a) + "h8M" + fixed(mid - 4) + " " + fixed(b) +
         "h8\" stroke=\"#222\" fill=\"none\"/>";
  }
}

// The groups of bars, one per row of the table, each with its row's label.
void chart_groups(Page* page, const TableGrid& grid, const ChartFrame& f, const ChartValues& v) {
  std::string& o = page->out;
  for (size_t r = 0; r < grid.rows; ++r) {
    // The first group starts one gap after the y axis. With three columns of 18, the groups start
    // at 80, 150, 220 and so on.
    const double group_left = f.left + f.gap + f.group_width * static_cast<double>(r);
    // The position follows the column number, not the bars drawn, so a missing bar leaves its slot
    // empty and the others stay in line with the legend's order.
    for (size_t c = 0; c < grid.columns; ++c)
      if (v.bars[r][c].present)
        chart_bar(page, grid, f, v.bars[r][c], r, c,
                  group_left + f.bar_width * static_cast<double>(c));
    const double centre = group_left + f.bar_width * static_cast<double>(grid.columns) / 2;
    // The label ends under the middle of its group and is turned by 30 degrees about that same
    // point, so it slants down to the left and long labels overlap less. The frame's bottom margin
    // holds it.
    o += "<text x=\"" + fixed(centre) + "\" y=\"" + fixed(f.top + f.plot_height + 14) +
         "\" text-anchor=\"end\" font-size=\"11\" transform=\"rotate(-30 " + fixed(centre) + " " +
         fixed(f.top + f.plot_height + 14) + ")\">" + page->text(grid.row_label(r)) + "</text>";
  }
}

// The axes' lines and the x title (the row classifiers' names).
void chart_axes(Page* page, const TableGrid& grid, const ChartFrame& f) {
  std::string& o = page->out;
  // The x axis lies at the value 0, not at the plot's lower edge, so bars of negative values hang
  // below it.
  o += "<line x1=\"" + fixed(f.left) + "\" x2=\"" + fixed(f.left + f.plot_width) + "\" y1=\"" +
       fixed(f.y(0)) + "\" y2=\"" + fixed(f.y(0)) + "\" stroke=\"#222\"/>";
  o += "<line x1=\"" + fixed(f.left) + "\" x2=\"" + fixed(f.left) + "\" y1=\"" + fixed(f.top) +
       "\" y2=\"" + fixed(f.top + f.plot_height) + "\" stroke=\"#222\"/>";
  std::string x_title;
  // With no row classifiers the title stays empty.
  for (int q = grid.g; q < grid.b; ++q)
    x_title += (q > grid.g ? " / " : "") + page->text(grid.names[q]);
  o += "<text x=\"" + fixed(f.left + f.plot_width / 2) + "\" y=\"" + fixed(f.height - 8) +
       "\" text-anchor=\"middle\" font-size=\"12\">" + x_title + "</text>";
}

// The legend: the column classifiers' names, then a swatch per column.
void chart_legend(Page* page, const TableGrid& grid, const ChartFrame& f,
                  const std::string& y_title) {
  std::string& o = page->out;
  const double legend_left = f.left + f.plot_width + 24;
  std::string legend_title;
  for (int q = 0; q < grid.g; ++q) legend_title += (q > 0 ? " / " : "") + page->text(grid.names[q]);
  // Without column classifiers there are no names or labels to show, so the axis title serves for
  // both the heading and the swatch.
  if (grid.g == 0) legend_title = y_title;
  o += "<text x=\"" + fixed(legend_left) + "\" y=\"" + fixed(f.top + 10) +
       "\" font-size=\"12\" font-weight=\"bold\">" + legend_title + "</text>";
  for (size_t c = 0; c < grid.columns; ++c) {
    // Entries are 16 units apart below the heading: the first swatch is at 24 + 22 = 46, the
    // second at 62. The text's baseline is 10 below the swatch's top.
    const double ly = f.top + 22 + 16 * static_cast<double>(c);
    o += "<rect x=\"" + fixed(legend_left) + "\" y=\"" + fixed(ly) +
         "\" width=\"11\" height=\"11\" fill=\"" + PALETTE[c % 10] + "\"/>";
    o += "<text x=\"" + fixed(legend_left + 16) + "\" y=\"" + fixed(ly + 10) +
         "\" font-size=\"11\">" + (grid.g > 0 ? page->text(grid.column_label(c)) : y_title) +
         "</text>";
  }
}

// The chart: groups of bars along the x axis, one group per row of the
// table, one bar per column (legend) in each group.
void chart(Page* page, const TableGrid& grid) {
  const Json& t = *grid.table;
  const bool cell_table = t[table_key::kind].text == "cell";
  const std::string statistic = t[table_key::statistic].text;
  const bool means = cell_table && statistic == "FMS";
  // The values come first because the frame copies their rounded range, on which y depends.
  const ChartValues values = chart_values(grid, cell_table, means, statistic);
  const ChartFrame f = chart_frame(grid, values);
  std::string& o = page->out;
  o += "<svg class=\"chart\" xmlns=\"http://www.w3.org/2000/svg\" width=\"" + fixed(f.width) +
       "\" height=\"" + fixed(f.height) + "\" viewBox=\"0 0 " + fixed(f.width) + " " +
       fixed(f.height) + "\" role=\"img\" aria-label=\"" + page->text(t[table_key::name].text) + "\">";
  // Escaped once here, then handed as markup to both the y axis and the legend.
  const std::string y_title =
      cell_table ? std::string(means ? "mean" : "sum") + " of " + page->text(t[table_key::variable].text)
                 : escape(statistic);
  // SVG paints later elements over earlier ones: the grid lines lie behind the bars, and the axes'
  // lines are drawn over them.
  chart_y_axis(&o, f, values, y_title);
  chart_groups(page, grid, f, values);
  chart_axes(page, grid, f);
  chart_legend(page, grid, f, y_title);
  o += "</svg>";
}

// The class names here are those that the functions of this file write, "above", "below", "sum"
// and "flag" among them; renaming one has to be done on both sides.
const char* const STYLE =
    "body{font-family:sans-serif;margin:1.5em;color:#222}"
    "section{margin-bottom:2.5em}"
    "section.command{border-top:2px solid #bbb;padding-top:.5em}"
    "dl.about{display:grid;grid-template-columns:max-content auto;gap:.15em 1em;margin:.5em 0}"
    "dl.about dt{font-weight:bold}dl.about dd{margin:0;overflow-wrap:anywhere}"
    "h3 .flag{font-size:.75em;font-weight:normal;background:#fff3c4;border:1px solid #e0c060;"
    "border-radius:.3em;padding:.1em .4em;margin-left:.6em}"
    ".side{display:flex;gap:2em;align-items:flex-start;flex-wrap:wrap}"
    ".scroll{max-width:100%;overflow-x:auto}"
    "figure{margin:1em 0}svg.chart{max-width:100%;height:auto}"
    "table.values{border-collapse:collapse}"
    "table.values th,table.values td{border:1px solid #bbb;padding:.25em .6em}"
    "table.values td{text-align:right;font-variant-numeric:tabular-nums}"
    "table.values td small{display:block;color:#666;font-size:.75em}"
    "table.values th.name{text-align:left;background:#f2f2f2}"
    "td.sum{background:#f7f7f7}"
    "td.above{background:#f4c7c3}"
    "td.below{background:#c6dbef}"
    "dl.tests{display:grid;grid-template-columns:auto auto;gap:.2em 1em;margin:0}"
    "dl.tests dt{font-weight:bold}dl.tests dd{margin:0}"
    "p.note{color:#555;font-size:.85em}";

}  // namespace

namespace {

// Takes term and value as markup, because the specifications come with tags of their own. Callers
// must escape any plain text first.
void about_item(std::string* out, const std::string& term, const std::string& value) {
  *out += "<dt>" + term + "</dt><dd>" + value + "</dd>";
}

// The page's head: the title, the field, when and by which program.
void report_head(Page* page, const RunTables& run) {
  std::string& o = page->out;
  // The title is only escaped, since report_title has already converted its names; page->text
  // would convert them twice.
  o += "<header><h1>Tables of " + escape(report_title(run, page->encoding)) +
       "</h1><dl class=\"about\">";
  about_item(&o, "Field", escape(run.about.field_path));
  about_item(&o, "Made", escape(run.about.created));
  about_item(&o, "Program", escape(EDHOST_VERSION_TEXT));
  o += "</dl></header>\n";
}

// A command's head: its line and text, the data set, the specifications
// that applied, how it ended.
void command_head(Page* page, const RunTables& run, const ReportCommand& c) {
  std::string& o = page->out;
  o += "<h2>Line " + std::to_string(c.line) + ": <code>" + page->text(c.command) +
       "</code></h2><dl class=\"about\">";
  // The data set and specifications are read from the command's first table, so a command without
  // tables shows only its outcome and the sentence at the end.
  if (c.count > 0) {
    const Json& t = run.tables[c.first];
    about_item(&o, "Data set", page->text(report_data_text(t)));
    std::string specs;
    for (const auto& [name, value] : t[table_key::specifications].members)
      specs += (specs.empty() ? "" : "<br>") + std::string("<code>") + page->text(name) + "=" +
               page->text(value.text) + "</code>";
    about_item(&o, "Specifications", specs);
  }
  about_item(&o, "Outcome", page->text(report_outcome(c)));
  o += "</dl>\n";
  if (c.count == 0) o += "<p>The command printed no table.</p>\n";
}

void table_section(Page* page, const Json& t) {
  std::string& o = page->out;
  // The grid holds a pointer to t instead of a copy, so t has to outlive it; here t lives in the
  // run's tables throughout.
  const TableGrid grid = table_grid(t);
  const std::string flags = report_flags(t);
  o += "<section class=\"table\"><h3>TABLE " + page->text(t[table_key::name].text) +
       (flags.empty() ? "" : " <span class=\"flag\">" + page->text(flags) + "</span>") +
       "</h3>\n<div class=\"side\">";
  html_table(page, grid);
  tests_list(page, t);
  o += "</div>\n";
  // The note spells out the value of RESIDUAL_MARK and the two shades of STYLE, so a change to
  // either has to be repeated in this text.
  if (t[table_key::expected].type == Json::Type::null && t[table_key::cramers_v].type == Json::Type::number)
    o += "<p class=\"note\">Each cell shows its expected count (e) and adjusted standardized "
         "residual (r); cells beyond &plusmn;1.96 are shaded (red above, blue below).</p>\n";
  o += "<figure>";
  chart(page, grid);
  o += "</figure></section>\n";
}

}  // namespace

std::string tables_html(const RunTables& run, FieldEncoding encoding) {
  Page page{encoding, {}};
  // o is another name for page.out, so what is appended here and what the helpers append through
  // the page land in one string, in the order of the calls.
  std::string& o = page.out;
  o = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">"
      "<meta name=\"viewport\" content=\"width=device-width\"><title>" +
      escape(report_title(run, encoding)) + " - tables</title><style>";
  o += STYLE;
  o += "</style></head><body>\n";
  report_head(&page, run);
  if (run.about.commands.empty()) o += "<p>The run printed no table.</p>\n";
  for (const ReportCommand& c : run.about.commands) {
    o += "<section class=\"command\">";
    command_head(&page, run, c);
    // Picks out the command's own tables by the range that tables_add_command recorded; a count of
    // 0 adds nothing after the head.
    for (size_t k = 0; k < c.count; ++k) table_section(&page, run.tables[c.first + k]);
    o += "</section>\n";
  }
  o += "</body></html>\n";
  return o;
}
