#pragma once

#include "LabDatabase.h"
#include "LabTests.h"

#include <string>

namespace tavrin {

std::string HtmlEscape(const std::string &Text);
std::string ReportNumber(int64_t TestId); // "TR-%.4d"
// The complete, self-contained test report as it stands now, approval block included.
std::string BuildReportHtml(TDbConn &Db, const TTestRecord &T);

} // namespace tavrin
