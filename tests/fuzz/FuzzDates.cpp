// libFuzzer over the reader of the server's UTC times ("yyyy-mm-dd hh:nn:ss" with optional
// milliseconds). Any text gives a valid UTC time or none; a time it gives reads back the same from its
// own canonical form; and a well-formed text gives exactly the time its digits say.
#include "CorvaneMain.h"
#include "ListViews.h"
#include "TestView.h"
#include "TestsPage.h"
#include "UtcText.h"
#include "FuzzInput.h"

#include <QDateTime>

#include <cstddef>
#include <cstdint>

namespace {

QString Digits(int Value, int Width)
{
    return QString::number(Value).rightJustified(Width, QLatin1Char('0'));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size)
{
    TFuzzInput in(Data, Size);
    if (in.Bool()) {
        // A well-formed text from numbers in range or just past it, with 0 to 3 digits of milliseconds.
        const int year = 1 + in.Raw<std::uint16_t>() % 9999, month = in.Byte() % 14, day = in.Byte() % 33;
        const int hour = in.Byte() % 26, minute = in.Byte() % 62, second = in.Byte() % 62;
        const int msDigits = in.Byte() % 4, ms = in.Raw<std::uint16_t>() % 1000;
        QString text = Digits(year, 4) + '-' + Digits(month, 2) + '-' + Digits(day, 2) +
                       (in.Bool() ? 'T' : ' ') + Digits(hour, 2) + ':' + Digits(minute, 2) + ':' +
                       Digits(second, 2);
        const QString msText = Digits(ms, 3).left(msDigits);
        if (msDigits > 0)
            text += '.' + msText;
        const QDateTime t = UtcToDateTime(text);
        const QDate date(year, month, day);
        FUZZ_CHECK(t.isValid() == date.isValid());
        if (t.isValid()) {
            QTime time(hour, minute, second, msDigits > 0 ? (msText + "00").left(3).toInt() : 0);
            if (!time.isValid())
                time = QTime(0, 0);
            FUZZ_CHECK(t == QDateTime(date, time, Qt::UTC));
        }
        return 0;
    }
    const QString text = in.RestAsUtf8();
    const QDateTime t = UtcToDateTime(text);
    if (!t.isValid())
        return 0;
    FUZZ_CHECK(t.timeSpec() == Qt::UTC);
    const QDate d = t.date();
    if (d.year() >= 1 && d.year() <= 9999) {
        const QDateTime again = UtcToDateTime(t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")));
        FUZZ_CHECK(again == t);
    }
    return 0;
}
