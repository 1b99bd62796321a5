/*
 * Adds each table row to the router under one service, wrapping its function so the configured
 * answer delay is slept first. The context is captured by reference, so it must outlive the
 * router.
 */
#include "OperationTable.h"

#include "LabServer.h"

#include <chrono>
#include <thread>

namespace tavrin {

void RegisterOps(TRouter &R, TLabContext &Ctx, const std::string &Service, std::initializer_list<TOpRow> Rows)
{
    for (const TOpRow &Row : Rows) {
        auto Fn = Row.Fn;
        R.Add(Service, Row.Name,
              {Row.Method, Row.Scope,
               [&Ctx, Fn](TCall &C) {
                   if (Ctx.Options.DelayMs > 0)
                       std::this_thread::sleep_for(std::chrono::milliseconds(Ctx.Options.DelayMs));
                   Fn(Ctx, C);
               },
               Row.AllowedWhileTemporary});
    }
}

} // namespace tavrin
