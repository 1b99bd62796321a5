#pragma once

#include "ServiceClient.h"

// Reading of answer bodies beyond the two public DTO readers; used by the client only.
namespace AnswerReader {

// Free bytes a body should have after its end so that the JSON parser can read it in place.
constexpr qsizetype Padding = 64;

// A scalar in a "value" envelope; a missing or null "value" leaves Out at its default.
void ReadInt64(const QByteArray &Body, qint64 &Out);
void ReadInt32(const QByteArray &Body, qint32 &Out);
void ReadBool(const QByteArray &Body, bool &Out);
void ReadText(const QByteArray &Body, QString &Out);

// The error object of an error answer; leaves both empty when the body is not of that form.
void ReadError(const QByteArray &Body, QString &Code, QString &Message);

} // namespace AnswerReader
