#pragma once

#include "LabRemote.h"

#include <QtGlobal>

#include <functional>

// What a failed call means for the link, and when to try again after the network failed.

enum class TFailureKind
{
    Network,      // no answer for want of the network: connect, reset, time-out; try again later
    ServerAnswer, // the server answered with a refusal: the link works
    Unreadable,   // an answer came but could not be read, or the request could not be made
    Cancelled     // ended on purpose
};
TFailureKind ClassifyFailure(const ELabError &E);

// Retries after network failures: every 2 s for the first 15 s of an outage, so that a short drop
// (a switch restarting, a hand-over between access points) is over for the person within a few
// seconds of the link's return; then each delay half as long again, never more than 5 s apart. Each
// delay is lengthened at random by up to a fifth (within the 5 s), so that clients that lost the same
// server do not all call it at the same moment when it returns. One call at a time: a call cannot
// begin while another is on its way, nor before its time.
class TRetrySchedule
{
public:
    static constexpr qint64 FirstMs = 2000;
    static constexpr qint64 SteadyMs = 15000; // from the first failure, retries stay FirstMs apart
    static constexpr qint64 MostMs = 5000;
    static constexpr double Growth = 1.5;
    static constexpr double Jitter = 0.2;

    // Random gives numbers in [0, 1); empty: a generator of the schedule's own.
    explicit TRetrySchedule(std::function<double()> Random = {});

    // Whether a call may begin at NowMs; if so, it is on its way until Succeeded or Failed.
    bool TryBegin(qint64 NowMs);
    // The call found the server: the next one may begin at once.
    void Succeeded();
    // The call failed for want of the network at NowMs: returns when the next one may begin.
    qint64 Failed(qint64 NowMs);
    int Failures() const { return FFailures; } // network failures in a row

private:
    std::function<double()> FRandom;
    bool FInFlight = false;
    int FFailures = 0;
    int FGrown = 0;      // failures since the steady part of the outage ended
    qint64 FFirstMs = 0; // the outage's first failure
    qint64 FDueMs = 0;
};
