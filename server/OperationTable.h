#pragma once

#include "HttpRouter.h"

#include <initializer_list>
#include <string>

namespace tavrin {

struct TLabContext;

// One row of a service's registration table.
struct TOpRow
{
    const char *Name;
    const char *Method;
    TScope Scope;
    void (*Fn)(TLabContext &, TCall &);
    bool AllowedWhileTemporary = false;
};

// Registers the rows under Service. Every operation waits the configured answer delay first,
// so a far-away server can be tried on one machine.
void RegisterOps(TRouter &R, TLabContext &Ctx, const std::string &Service,
                 std::initializer_list<TOpRow> Rows);

} // namespace tavrin
