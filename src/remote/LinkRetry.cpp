/*
 * Classifies an ELabError for the link and times retries after network failures. TryBegin, then
 * Succeeded or Failed, brackets each call, so only one call runs at a time. Failed measures the
 * outage from its first failure.
 */
#include "LinkRetry.h"

#include <algorithm>
#include <cmath>
#include <random>

TFailureKind ClassifyFailure(const ELabError &E)
{
    if (E.Cancelled)
        return TFailureKind::Cancelled;
    if (E.NetworkFailure)
        return TFailureKind::Network;
    // A nonzero status means the server answered.
    return E.Status != 0 ? TFailureKind::ServerAnswer : TFailureKind::Unreadable;
}

TRetrySchedule::TRetrySchedule(std::function<double()> Random) : FRandom(std::move(Random))
{
    if (!FRandom)
        FRandom = [Engine = std::minstd_rand(std::random_device{}())]() mutable {
            return std::uniform_real_distribution<double>(0, 1)(Engine);
        };
}

bool TRetrySchedule::TryBegin(qint64 NowMs)
{
    if (FInFlight || NowMs < FDueMs)
        return false;
    FInFlight = true;
    return true;
}

void TRetrySchedule::Succeeded()
{
    FInFlight = false;
    FFailures = 0;
    FGrown = 0;
    FDueMs = 0;
}

qint64 TRetrySchedule::Failed(qint64 NowMs)
{
    FInFlight = false;
    if (++FFailures == 1)
        FFirstMs = NowMs;
    if (NowMs - FFirstMs >= SteadyMs)
        ++FGrown;
    // The base stays low enough that its longest jitter still keeps within MostMs.
    const double Base = std::min(FirstMs * std::pow(Growth, FGrown), MostMs / (1 + Jitter));
    const double R = std::clamp(FRandom(), 0.0, 1.0);
    const auto Delay = static_cast<qint64>(std::llround(Base * (1 + Jitter * R)));
    FDueMs = NowMs + std::min(Delay, MostMs);
    return FDueMs;
}
