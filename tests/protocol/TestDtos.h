#pragma once

#include "ServiceClient.h"

// Transfer objects of our own for the transport's tests: every field kind, and names that begin with
// "F" as real DTO fields do.
struct TProbeDto
{
    qint64 Id = 0;
    qint32 Count = 0;
    double Ratio = 0;
    bool Done = false;
    QString Name;
    QString FullName;

    static const TDtoType &DtoType()
    {
        static const TDtoType T = MakeDtoType<TProbeDto>(
            "TavrinApi.TProbeDto", {DTO_FIELD(TProbeDto, Id, Int64), DTO_FIELD(TProbeDto, Count, Int32),
                                    DTO_FIELD(TProbeDto, Ratio, Double), DTO_FIELD(TProbeDto, Done, Bool),
                                    DTO_FIELD(TProbeDto, Name, Text), DTO_FIELD(TProbeDto, FullName, Text)});
        return T;
    }
    bool operator==(const TProbeDto &) const = default;
};

struct TNoteDto
{
    QString Text;

    static const TDtoType &DtoType()
    {
        static const TDtoType T =
            MakeDtoType<TNoteDto>("TavrinApi.TNoteDto", {DTO_FIELD(TNoteDto, Text, Text)});
        return T;
    }
};
