#pragma once

// The state of a laboratory certificate on a given day, as the client shows it and the server filters
// by it. One row a case: retired, issued, valid until, today, the state.
struct TCertStateCase
{
    bool Retired;
    const char *Issued, *ValidUntil, *Today, *State;
};

inline constexpr TCertStateCase CertStateCases[] = {
    {false, "2020-01-01", "2026-12-13", "2026-12-13", "Review"}, // the last day itself is not expired
    {false, "2020-01-01", "2026-12-12", "2026-12-13", "Expired"},
    {false, "2020-01-01", "2027-01-12", "2026-12-13", "Review"}, // exactly 30 days ahead
    {false, "2020-01-01", "2027-01-13", "2026-12-13", "Active"}, // 31 days ahead
    {false, "2020-01-01", "2025-03-01", "2025-03-01", "Review"},
    {false, "2020-01-01", "2025-02-28", "2025-03-01", "Expired"},
    {false, "2020-01-01", "2025-03-31", "2025-03-01", "Review"}, // across a short month
    {false, "2020-01-01", "2025-04-01", "2025-03-01", "Active"},
    {false, "2020-01-01", "2024-03-01", "2025-03-01", "Expired"},
    {false, "2020-01-01", "2026-03-01", "2025-03-01", "Active"},
    {true, "2020-01-01", "2099-01-01", "2025-03-01", "Retired"},
    {true, "1999-01-01", "2000-01-01", "2025-03-01", "Retired"}, // retired wins over expired
    // Not yet in force: issued after today.
    {false, "2025-03-02", "2026-03-01", "2025-03-01", "Review"},
    {false, "2025-03-01", "2026-03-01", "2025-03-01", "Active"}, // in force from its issue day
    {false, "2025-03-05", "2025-03-20", "2025-03-01", "Review"},
    {false, "2026-12-14", "2026-12-12", "2026-12-13", "Expired"}, // expired wins over not yet issued
    {true, "2025-04-01", "2026-03-01", "2025-03-01", "Retired"},
};
