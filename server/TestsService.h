#pragma once

#include "LabAuth.h"
#include "LabDatabase.h"
#include "WireJson.h"

#include <optional>
#include <string>

namespace tavrin {

struct TTestRecord
{
    int64_t Id = 0;
    std::string Company;
    int AgentId = 0;
    std::string Title, ObjectName, OperatorName, Notes, StartedUtc, StoppedUtc, Status;
    int Hits = 0, Cracks = 0, Leaks = 0, Marks = 0;
    double MaxAmpDb = 0;
    std::string Conclusion, ReportStatus;
    int ReportRev = 0;
    std::string ApprovedBy;
    int WavesKept = 0;

    bool Running() const { return Status == "running"; }
};

std::optional<TTestRecord> ReadTest(TDbConn &Db, int64_t Id);
// The test when the caller's company may see it; otherwise "not found", so other companies'
// tests do not even show that they exist.
TTestRecord VisibleTest(TDbConn &Db, const TSession &S, int64_t Id);
std::string TestStatusText(const TTestRecord &T);
void WriteTest(TJson &J, const TTestRecord &T);

} // namespace tavrin
