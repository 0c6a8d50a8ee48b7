/*
 * Turns a filled report record into the text of one HTML page. BuildOverviewReportDocument()
 * writes the style sheet, the header paragraphs, the callout, the sections in their given order
 * and the script, all through one TReportWriter that gathers the text and numbers the sections.
 * Each section scales its bars to its own largest value and puts rows past the first group into
 * hidden blocks. The class names and the nesting written here must match what the style sheet and
 * the script look for.
 */
#include "overview/overview_report.h"

#include "foundation/size_format.h"
#include "overview/export_text.h"
#include "overview/overview_locations.h"
#include "platform/locale_format.h"
#include "platform/text.h"

#include <algorithm>
#include <cmath>

namespace bh {

namespace {

// The rows shown at first, and the rows each press of "Show more..." adds. With 16 entries a
// section shows 7, then 7 more, then the last 2.
constexpr size_t kRowsPerGroup = 7;

// A name or path as the window draws it: on one line, a line break or a tab
// as its visible symbol.
std::string EscapeName(std::string_view name) {
    // Escaping comes last, so that it covers whatever text the display form yields.
    return EscapeHtml(ToDisplayName(name));
}

// Each array element becomes one line of the page; adjacent literals without a comma between them
// join into one element. Colours go through custom properties, so the dark and print blocks only
// reassign variables, and a variable they don't name keeps its light value. The print rules need
// !important to show the groups that still carry the hidden attribute and to drop the button.
const char* const kStyleSheet[] = {
    ":root{color-scheme:light "
    "dark;--background:#fff;--panel:#fafafa;--header:#f2f2f2;--text:#202124;--muted:#"
    "60646b;--track:#e8e8e8;--link:#1473e6;--primary:#dd8730;--system:#909090;--growth:#d4514b;--shrink:#"
    "13838a;"
    "--missing:#907f66;--border:#d7d7d7}",
    "@media(prefers-color-scheme:dark){:root{--background:#202020;--panel:#242424;--header:#333337;--text:#"
    "f7f7f7;"
    "--muted:#c0c6d0;--track:#48484c;--link:#48a9f8;--growth:#e06058;--shrink:#3aadb3;--border:#414146}}",
    "*{box-sizing:border-box}body{margin:0;background:var(--background);color:var(--text);font:15px/1.4 "
    "\"Segoe "
    "UI\",system-ui,sans-serif}",
    ".report{max-width:980px;margin:0 auto;padding:28px 18px 48px}.overview-header{padding:0 10px 18px}",
    "h1{font-size:25px;margin:0 0 18px;overflow-wrap:anywhere}.usage{margin:0 0 "
    "7px}.change,.savings{font-weight:"
    "650;margin:7px 0}",
    ".comparison{margin:18px 0 0}.generated{color:var(--muted);font-size:12px;margin-top:12px}",
    ".section{margin:0 0 10px;background:var(--panel);border:1px solid var(--border)}.section>summary{cursor:"
    "pointer;background:var(--header);font-family:Georgia,serif;font-weight:700;padding:10px "
    "14px;text-transform:"
    "uppercase}.section-body{padding:0 13px 7px}",
    ".entry{display:grid;grid-template-columns:minmax(0,1fr) auto;gap:3px 14px;padding:11px 0 "
    "0}.entry+.entry,."
    "additional>.entry:first-child{border-top:1px solid var(--border)}",
    ".entry-caption{font-family:Georgia,serif;font-weight:700;overflow-wrap:anywhere}.entry-amount{white-"
    "space:"
    "nowrap}",
    ".entry-amount.growth{color:var(--growth)}.entry-amount.shrink{color:var(--shrink)}.entry-amount.muted{"
    "color:"
    "var(--muted)}",
    ".entry-detail{grid-column:1/-1;color:var(--muted);overflow-wrap:anywhere}",
    ".bar{grid-column:1/-1;height:5px;background:var(--track);margin-top:2px}.fill{display:block;height:100%;"
    "background:var(--primary)}",
    ".fill.system{background:var(--system)}.fill.growth{background:linear-gradient(90deg,color-mix(in "
    "srgb,var(--growth) 45%,transparent),var(--growth))}",
    ".fill.shrink{background:linear-gradient(90deg,color-mix(in srgb,var(--shrink) "
    "45%,transparent),var(--shrink))}.fill.missing{background:var(--missing)}",
    ".locations,.help{grid-column:1/-1;color:var(--muted);margin-top:3px}.locations "
    "summary{cursor:pointer;color:var(--link)}",
    ".help{font-size:13px;line-height:1.35}.help summary{cursor:pointer;color:var(--muted)}",
    ".location{display:grid;grid-template-columns:minmax(0,1fr) auto;gap:12px;padding:4px 0 2px "
    "20px;overflow-wrap:anywhere}.help p{margin:5px 0 0 20px}",
    ".show-more{display:block;width:100%;border:0;background:transparent;color:var(--link);padding:8px;"
    "cursor:"
    "pointer;font:inherit}.show-more[hidden]{display:none}",
    ".status{color:var(--muted);padding:4px "
    "0}.callout{background:var(--header);padding:14px;margin-bottom:10px}",
    ".callout h2{font-size:15px;margin:0 0 6px;text-transform:uppercase}.callout p{margin:0}",
    "@media(max-width:560px){.report{padding:16px 8px}.entry{gap:3px 8px}.section-body{padding:0 9px 6px}}",
    "@media print{:root{--background:#fff;--panel:#fff;--header:#eee;--text:#000;--muted:#444;--border:#bbb}."
    "report{max-width:none;padding:0}",
    ".additional[hidden]{display:block!important}.show-more{display:none!important}.section{break-inside:"
    "avoid-"
    "page}.entry{break-inside:avoid}}",
};

// showMore() reveals the first group still hidden, then looks for another; when none remains, the
// button hides itself. Before printing, every section is opened and its former state kept in
// data-report-open, from which the afterprint handler restores it, so sections the reader had
// closed are closed again.
const char* const kScript[] = {
    "function showMore(button){var "
    "groups=button.parentNode.querySelectorAll(\".additional\"),remaining=false;for("
    "var i=0;i<groups.length;i++){if(groups[i].hidden){groups[i].hidden=false;break;}}for(var "
    "j=0;j<groups.length;"
    "j++){if(groups[j].hidden){remaining=true;break;}}button.hidden=!remaining;button.setAttribute(\"aria-"
    "expanded\",remaining?\"false\":\"true\");}",
    "window.addEventListener(\"beforeprint\",function(){var "
    "items=document.querySelectorAll(\"details.section\");"
    "for(var "
    "i=0;i<items.length;i++){items[i].setAttribute(\"data-report-open\",items[i].open?\"true\":\"false\");"
    "items[i].open=true;}});",
    "window.addEventListener(\"afterprint\",function(){var "
    "items=document.querySelectorAll(\"details.section\");"
    "for(var "
    "i=0;i<items.length;i++){items[i].open=items[i].getAttribute(\"data-report-open\")===\"true\";}});",
};

// The document's lines, and the count of sections written so far.
class TReportWriter {
public:
    void Line(const std::string& text) {
        fText += text;
        fText += "\r\n";
    }
    void WriteReportSection(const TOverviewReportSection& section);
    // Moves the text out, so it is called once, after the last line.
    std::string Take() { return std::move(fText); }

private:
    void WriteReportEntry(const TOverviewEntry& entry, int64_t maxBarValue);

    std::string fText;
    // Makes the ids of the hidden groups unique within the page.
    int fSectionCount = 0;
};

// The width in whole percent of the section's largest bar. A positive value gets at least 1, so a
// tiny row still shows a sliver: 1 of 1000 is 0.1 percent, rounds to 0 and is raised to 1. Zero or
// negative input gives 0, which also keeps the division away from a zero maximum.
int BarWidth(int64_t barValue, int64_t maxBarValue) {
    if (barValue <= 0 || maxBarValue <= 0)
        return 0;
    const double percent =
        std::nearbyint(static_cast<double>(barValue) / static_cast<double>(maxBarValue) * 100);
    return static_cast<int>(std::clamp(percent, 1.0, 100.0));
}

void TReportWriter::WriteReportEntry(const TOverviewEntry& entry, int64_t maxBarValue) {
    std::string amountClass;
    std::string fillClass;
    std::string amount;
    if (entry.Kind == oekChange) {
        // Tested before the sign, so a missing aggregate stays muted whether its amount is
        // negative or not.
        if (entry.ChangeKind == ockMissingAggregate) {
            amountClass = "muted";
            fillClass = "missing";
        } else {
            // An amount of exactly zero counts as growth.
            amountClass = fillClass = entry.Amount < 0 ? "shrink" : "growth";
        }
        amount = FormatByteSize(entry.Amount, true);
    } else {
        // "primary" has no rule of its own in the style sheet; such a bar takes its colour from
        // the plain .fill rule.
        fillClass = entry.Kind == oekSystem ? "system" : "primary";
        amount = FormatByteSize(entry.Amount);
    }
    const size_t places = CountPlaceLocations(entry.Locations);
    std::string detail = entry.Detail;
    // Added only from two places up. Review rows go without it, though their list of locations
    // below still shows the count.
    if (places > 1 && entry.Kind != oekReview)
        detail += " - " + std::to_string(places) + " locations";

    // data-path keeps the path itself, escaped only for HTML, while the tooltip and the caption
    // below use the display form, in which a line break or a tab becomes a symbol.
    Line("<article class=\"entry\" data-path=\"" + EscapeHtml(entry.Path) + "\">");
    Line("<div class=\"entry-caption\"" +
         (entry.Path.empty() ? "" : " title=\"" + EscapeName(entry.Path) + "\"") + ">" +
         EscapeName(entry.Caption) + "</div>");
    Line("<div class=\"entry-amount" + (amountClass.empty() ? "" : " " + amountClass) + "\">" +
         EscapeHtml(amount) + "</div>");
    if (!detail.empty())
        Line("<div class=\"entry-detail\">" + EscapeHtmlWithBreaks(detail) + "</div>");
    if (!entry.Locations.empty()) {
        // Lines that group the items (age buckets, all of them) are no locations.
        Line("<details class=\"locations\"><summary>" +
             (places == 0 ? std::string("Details")
                          : std::to_string(places) + " location" + (places == 1 ? "" : "s")) +
             "</summary>");
        for (const TOverviewEntryLocation& location : entry.Locations) {
            // An installed app's location without a positive size gets an empty amount instead of
            // a zero size; the other kinds print the number as it is.
            const std::string locationAmount =
                entry.Kind == oekInstalledApp && location.Amount <= 0 ? "" : FormatByteSize(location.Amount);
            Line("<div class=\"location\" data-path=\"" + EscapeHtml(location.Path) + "\"><span>" +
                 EscapeName(location.Caption.empty() ? location.Path : location.Caption) + "</span><span>" +
                 EscapeHtml(locationAmount) + "</span></div>");
        }
        Line("</details>");
    }
    if (!entry.HelpText.empty())
        Line("<details class=\"help\"><summary>" +
             EscapeHtmlWithBreaks(entry.HelpTitle.empty() ? "About this item" : entry.HelpTitle) +
             "</summary><p>" + EscapeHtmlWithBreaks(entry.HelpText) + "</p></details>");
    // Written even at width 0, so every row shows at least the empty track.
    Line("<div class=\"bar\"><span class=\"fill " + fillClass +
         "\" style=\"width:" + std::to_string(BarWidth(entry.BarValue, maxBarValue)) + "%\"></span></div>");
    Line("</article>");
}

void TReportWriter::WriteReportSection(const TOverviewReportSection& section) {
    // Returning before the counter is raised keeps the numbers in the ids without gaps: the second
    // visible section is section-2, however many invisible ones precede it.
    if (!section.Visible)
        return;
    const std::string groupPrefix = "section-" + std::to_string(++fSectionCount) + "-more";
    Line(section.Expanded ? "<details class=\"section\" open>" : "<details class=\"section\">");
    Line("<summary>" + EscapeHtmlWithBreaks(section.Title) + "</summary>");
    Line("<div class=\"section-body\">");
    // Taken over all entries, including those in hidden groups, so bars stay comparable when more
    // rows are revealed. Starting from 0 means a section without a positive value draws only empty
    // bars.
    int64_t maxBarValue = 0;
    for (const TOverviewEntry& entry : section.Entries)
        maxBarValue = std::max(maxBarValue, entry.BarValue);
    const size_t count = section.Entries.size();
    for (size_t i = 0; i < std::min(count, kRowsPerGroup); ++i)
        WriteReportEntry(section.Entries[i], maxBarValue);
    if (count > kRowsPerGroup) {
        std::string groupIds;
        int group = 0;
        // With 16 entries in the first section, first takes 7 and 14: section-1-more-1 holds
        // entries 7 to 13 and section-1-more-2 holds 14 and 15. The inner bound stops the last
        // group at the end of the list.
        for (size_t first = kRowsPerGroup; first < count; first += kRowsPerGroup) {
            const std::string id = groupPrefix + "-" + std::to_string(++group);
            groupIds += (groupIds.empty() ? "" : " ") + id;
            Line("<div id=\"" + id + "\" class=\"additional\" hidden>");
            for (size_t i = first; i < std::min(count, first + kRowsPerGroup); ++i)
                WriteReportEntry(section.Entries[i], maxBarValue);
            Line("</div>");
        }
        // The button must stay a sibling of the groups, because showMore() searches
        // button.parentNode. aria-controls takes the ids separated by spaces, as gathered above.
        Line("<button class=\"show-more\" type=\"button\" aria-expanded=\"false\" aria-controls=\"" +
             groupIds + "\" onclick=\"showMore(this)\">Show more...</button>");
    }
    if (!section.StatusText.empty())
        Line("<p class=\"status\">" + EscapeHtmlWithBreaks(section.StatusText) + "</p>");
    Line("</div>");
    Line("</details>");
}

} // namespace

std::string FormatReportTime(TDateTime value) {
    const TSystemTime t = DecodeDateTime(value);
    // Twelve-hour clock: hours 0 and 12 both become 12, and 13 becomes 1. So 0:05 reads "12:05 am"
    // and 13:30 reads "1:30 pm".
    const int hour = t.Hour % 12 == 0 ? 12 : t.Hour % 12;
    const std::string minute = (t.Minute < 10 ? "0" : "") + std::to_string(t.Minute);
    return FormatSystemTime("%B", t) + " " + std::to_string(t.Day) + ", " + std::to_string(t.Year) + " " +
           std::to_string(hour) + ":" + minute + (t.Hour < 12 ? " am" : " pm");
}

std::string BuildOverviewReportDocument(const TOverviewReportData& data) {
    TReportWriter out;
    out.Line("<!doctype html>");
    out.Line("<html lang=\"en\"><head><meta charset=\"utf-8\">");
    out.Line("<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">");
    out.Line("<title>" + EscapeName(data.Title) + " - Brenhavel</title>");
    out.Line("<style>");
    // Style and script lines go out unescaped: a browser does not decode entities inside these
    // elements, so escaping would break them.
    for (const char* line : kStyleSheet)
        out.Line(line);
    out.Line("</style></head><body><main class=\"report\">");
    out.Line("<header class=\"overview-header\"><h1>" + EscapeName(data.Title) + "</h1>");
    out.Line("<p class=\"usage\">" + EscapeHtmlWithBreaks(data.UsageText) + "</p>");
    if (!data.ChangeText.empty())
        out.Line("<p class=\"change\">" + EscapeHtmlWithBreaks(data.ChangeText) + "</p>");
    if (!data.SavingsText.empty())
        out.Line("<p class=\"savings\">" + EscapeHtmlWithBreaks(data.SavingsText) + "</p>");
    if (!data.ComparisonText.empty())
        out.Line("<p class=\"comparison\">Compared to: <strong>" + EscapeHtmlWithBreaks(data.ComparisonText) +
                 "</strong></p>");
    // 0 means not set, so the current local time is taken here, while the page is built.
    const TDateTime generated = data.GeneratedAt != 0 ? data.GeneratedAt : NowLocal();
    out.Line("<p class=\"generated\">Generated by Brenhavel on " +
             EscapeHtmlWithBreaks(FormatReportTime(generated)) + "</p></header>");
    if (!data.CalloutText.empty())
        out.Line("<section class=\"callout\"><h2>" + EscapeHtmlWithBreaks(data.CalloutTitle) + "</h2><p>" +
                 EscapeHtmlWithBreaks(data.CalloutText) + "</p></section>");
    for (const TOverviewReportSection& section : data.Sections)
        out.WriteReportSection(section);
    out.Line("</main><script>");
    for (const char* line : kScript)
        out.Line(line);
    out.Line("</script></body></html>");
    return out.Take();
}

} // namespace bh
