#pragma once

#include "LabDatabase.h"
#include "TestsService.h"

#include <string>

namespace tavrin {

// What the laboratory records once for all its reports, kept per company in the meta table
// under "lab:<company>:<field>"; the customer of a test under "test:<id>:customer".
struct TLabSettings
{
    std::string Laboratory, Address, Procedure, Standard, Acceptance;
    double ThresholdDb = 80; // crack-class hits at or above it must be evaluated
};
TLabSettings ReadLabSettings(TDbConn &Db, const std::string &Company);

std::string HtmlEscape(const std::string &Text);
std::string ReportNumber(int64_t TestId); // "TR-%.4d"
// The complete, self-contained test report as it stands now, approval block included.
std::string BuildReportHtml(TDbConn &Db, const TTestRecord &T);

} // namespace tavrin
