#pragma once

#include "AELabContract.h"
#include "TavrinApi.h"

#include <QList>

// The received test DTOs become rows. The DTOs are released right after, so their texts are moved,
// not shared: a move spares every text two reference-count updates and the DTO list frees no strings.
TTestRow ToTestRow(TavrinApi::TTestDto &&D);
QList<TTestRow> ToTestRows(QList<TavrinApi::TTestDto> &&A);
