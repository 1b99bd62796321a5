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

// Retries after network failures: the first comes 2 s after the failure, each later one half as
// long again, never more than 5 s apart, so that a person does not wait long once the link is back.
// Each delay is lengthened at random by up to a fifth (within the 5 s), so that clients that lost
// the same server do not all call it at the same moment when it returns. One call at a time: a call
// cannot begin while another is on its way, nor before its time.
class TRetrySchedule
{
public:
    static constexpr qint64 FirstMs = 2000;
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
    qint64 FDueMs = 0;
};
