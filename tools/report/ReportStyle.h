// The style sheet and the script of the session report, inlined into every
// page so that it opens anywhere (a mail attachment) with no network. The
// page reads fully without the script; the script only adds the filter by
// processor class, the text search (both also taken from the address:
// "report.html#class=P&q=text") and opening the row a chart bar links to.
#ifndef ReportStyle_h
#define ReportStyle_h

extern const char kReportCss[];
extern const char kReportScript[];

#endif
